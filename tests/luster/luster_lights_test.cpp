// Dynamic lights of the lit renderer on a stand-in driver: insertion and its refusals, the spot
// projection, the planes a light reaches, plane lists in priority order, removal and the frame's update.
#include "engine/art/tiles.h"
#include "engine/core/divide.h"
#include "engine/core/memory.h"
#include "engine/core/tables.h"
#include "engine/luster/lights.h"
#include "engine/luster/luster.h"
#include "engine/luster/luster_geometry.h"
#include "engine/map/connectivity.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "engine/view3d/classic_state.h"
#include "tests/luster/luster_testutil.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace {

class LusterLightsTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        log.attach();
        initDivisionTables();
        initLookupTables();
        lustergl::install();
        xdim = 640;
        ydim = 480;
        r_pr_lighting = 1;
        r_pr_maxlightpriority = 6;
    }
    void start(const GenMap& map) {
        lustergl::loadMap(map);
        sectorConnectivityFree();
        viewSector = 0;
        ASSERT_EQ(luster_startup(), 1);
    }
    LogCapture log;
};

light pointLight(int sector, int32_t x, int32_t y, int32_t z, int32_t range) {
    light l = {};
    l.sector = int16_t(sector);
    l.x = x;
    l.y = y;
    l.z = z;
    l.range = range;
    l.r = l.g = l.b = 255;
    l.horiz = 100;
    l.publicFlags = LIGHT_PUBLIC_SHADOW;
    return l;
}

light spotLight(int sector, int32_t x, int32_t y, int32_t z, int32_t range, int16_t angle, int16_t radius) {
    light l = pointLight(sector, x, y, z, range);
    l.angle = angle;
    l.radius = radius;
    l.faderadius = int16_t(radius / 2);
    return l;
}

// The planes of the light's planelist.
std::set<const LusterPlane*> planesOf(int slot) {
    std::set<const LusterPlane*> planes;
    for (const PlanelistNode* node = lusterLights[slot].planelist; node; node = node->next)
        planes.insert(node->plane);
    return planes;
}

bool listHolds(const LusterPlane& plane, int slot) {
    for (int i = 0; i < plane.lightcount; i++)
        if (plane.lights[i] == slot) return true;
    return false;
}

// Every plane of every record: which lights it lists must be exactly the lights whose planelists hold it.
void expectListsAgree() {
    std::vector<const LusterPlane*> planes;
    for (int s = 0; s < numsectors; s++)
        if (lusterSectors[s])
            planes.insert(planes.end(), {&lusterSectors[s]->floor, &lusterSectors[s]->ceil});
    for (int w = 0; w < numwalls; w++)
        if (lusterWalls[w])
            planes.insert(planes.end(),
                          {&lusterWalls[w]->wall, &lusterWalls[w]->over, &lusterWalls[w]->mask});
    for (const LusterPlane* plane : planes) {
        ASSERT_LE(plane->lightcount, LUSTER_MAX_PLANE_LIGHTS);
        EXPECT_EQ(plane->lights[plane->lightcount], -1);
        for (int i = 0; i < plane->lightcount; i++)
            EXPECT_TRUE(planesOf(plane->lights[i]).count(plane)) << "plane lists a light that lacks it";
    }
    for (int slot = 0; slot < LUSTER_MAX_LIGHTS; slot++)
        for (const LusterPlane* plane : planesOf(slot))
            EXPECT_TRUE(listHolds(*plane, slot)) << "light " << slot << " holds a plane that lacks it";
}

// A column-major matrix applied to (x, y, z, 1).
std::array<double, 4> apply(const float m[16], double x, double y, double z) {
    std::array<double, 4> out{};
    for (int r = 0; r < 4; r++)
        out[size_t(r)] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
    return out;
}

TEST_F(LusterLightsTest, InsertionRefusesWhatCannotBeDrawn) {
    start(genmap_twoRooms());
    struct Case {
        const char* what;
        int32_t range;
        int16_t radius;
        int16_t sector;
        uint8_t priority;
        int maxPriority;
        bool taken;
    };
    const Case cases[] = {
        {"point light", 4096, 0, 0, 0, 6, true},
        {"priority 3 under a limit of 3", 4096, 0, 0, 3, 3, true},
        {"priority 4 over a limit of 3", 4096, 0, 0, 4, 3, false},
        {"range 0 would divide the attenuation", 0, 0, 0, 0, 6, false},
        {"negative range", -10, 0, 0, 0, 6, false},
        {"range 1", 1, 0, 1, 0, 6, true},
        {"narrowest spot", 4096, 1, 0, 0, 6, true},
        {"widest spot under half a turn", 4096, 511, 0, 0, 6, true},
        {"half a turn", 4096, 512, 0, 0, 6, false},
        {"mirrored cone", 4096, -1, 0, 0, 6, false},
        {"no sector", 4096, 0, -1, 0, 6, false},
        {"sector past the map", 4096, 0, 2, 0, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r_pr_maxlightpriority = c.maxPriority;
        light l = spotLight(c.sector, -1024, 0, -8192, c.range, 0, c.radius);
        l.priority = c.priority;
        const int before = lusterLightCount;
        const int slot = luster_insertLight(l);
        EXPECT_EQ(slot >= 0, c.taken);
        EXPECT_EQ(lusterLightCount, before + (c.taken ? 1 : 0));
        if (slot >= 0) luster_removeLight(slot);
    }
    r_pr_maxlightpriority = 6;
    r_pr_lighting = 0;
    EXPECT_EQ(luster_insertLight(pointLight(0, -1024, 0, -8192, 4096)), -1);
}

// A script can mark slots active without the count following: with every slot active the light is
// refused, and the first slot a script frees is the one taken.
TEST_F(LusterLightsTest, ATableWhoseSlotsAreAllActiveRefusesWhateverTheCount) {
    start(genmap_boxRoom());
    for (light& entry : lusterLights)
        entry.flags = LIGHT_ACTIVE;
    lusterLightCount = 3;
    EXPECT_EQ(luster_insertLight(pointLight(0, 0, 0, -8192, 4096)), -1);
    EXPECT_EQ(lusterLightCount, 3);
    lusterLights[700].flags = 0;
    lusterLights[LUSTER_MAX_LIGHTS - 1].flags = 0;
    EXPECT_EQ(luster_insertLight(pointLight(0, 0, 0, -8192, 4096)), 700);
    EXPECT_EQ(lusterLightCount, 4);
    for (light& entry : lusterLights)
        entry.flags = 0;
    lusterLightCount = 0;
}

TEST_F(LusterLightsTest, OneRecordInsertedTwiceTakesTwoSlotsAndBothReachTheSamePlanes) {
    start(genmap_boxRoom());
    const light l = pointLight(0, 0, 0, -8192, 8192);
    EXPECT_EQ(luster_insertLight(l), 0);
    EXPECT_EQ(luster_insertLight(l), 1);
    EXPECT_EQ(lusterLightCount, 2);
    EXPECT_FALSE(planesOf(0).empty());
    EXPECT_EQ(planesOf(0), planesOf(1));
    EXPECT_EQ(lusterSectors[0]->floor.lightcount, 2);
    expectListsAgree();
}

TEST_F(LusterLightsTest, PointLightReachesWhatItsRangeCovers) {
    start(genmap_boxRoom());
    // The room: x and y -1024..1024, floor 0, ceiling -16384; the light halfway up, 256 from the wall
    // on x = 1024.
    struct Case {
        const char* what;
        int32_t x, z, range;
        bool floor, ceiling;
        int walls; // walls reached (their wall planes)
    };
    const Case cases[] = {
        {"everything", 0, -8192, 70000, true, true, 4},
        // Heights count in 1/16: the floor is 8192 / 16 = 512 away.
        {"short of every plane", 0, -8192, 500, false, false, 0},
        {"floor only, from near it", 0, -800, 100, true, false, 0},
        {"one wall", 768, -8192, 300, false, false, 1},
        // The floor and ceiling 512 away: a reach of 512 stops short, one more unit reaches both.
        {"exactly its reach from floor and ceiling", 0, -8192, 512, false, false, 0},
        {"a unit beyond", 0, -8192, 513, true, true, 0},
        // A wall exactly the reach away along x is reached, whichever side: on the axis test only a
        // plane wholly beyond the reach is out.
        {"exactly its reach from the east wall", 768, -8192, 256, false, false, 1},
        {"exactly its reach from the west wall", -768, -8192, 256, false, false, 1},
        {"a unit short of the west wall", -768, -8192, 255, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int slot = luster_insertLight(pointLight(0, c.x, 0, c.z, c.range));
        ASSERT_EQ(slot, 0);
        EXPECT_FALSE(lusterLights[slot].flags & LIGHT_INVALIDATE);
        const auto planes = planesOf(slot);
        EXPECT_EQ(planes.count(&lusterSectors[0]->floor) == 1, c.floor);
        EXPECT_EQ(planes.count(&lusterSectors[0]->ceil) == 1, c.ceiling);
        int walls = 0;
        for (int w = 0; w < 4; w++)
            walls += planes.count(&lusterWalls[w]->wall) ? 1 : 0;
        EXPECT_EQ(walls, c.walls);
        expectListsAgree();
        luster_removeLight(slot);
    }
}

TEST_F(LusterLightsTest, FloodCrossesAnOpeningOnlyWithinRange) {
    start(genmap_twoRooms());
    // Sector 0 spans x -2048..0, sector 1 0..2048; the light 512 left of the shared wall.
    const int near = luster_insertLight(pointLight(0, -512, 0, -8192, 1100));
    const auto planes = planesOf(near);
    EXPECT_TRUE(planes.count(&lusterSectors[1]->floor)) << "512 units below the light, within reach";
    EXPECT_TRUE(planes.count(&lusterWalls[1]->mask)) << "the opening faces the light and is linked";
    // The far side's walls lie within reach: sector 1 was flooded.
    bool farWall = false;
    for (int w = 4; w < 8; w++)
        farWall |= planes.count(&lusterWalls[w]->wall) == 1;
    EXPECT_TRUE(farWall);

    // From 1,800 units away with a reach of 1,000 the neighbour is not entered.
    const int far = luster_insertLight(pointLight(0, -1800, 0, -8192, 1000));
    for (int w = 4; w < 8; w++)
        EXPECT_EQ(planesOf(far).count(&lusterWalls[w]->wall), 0u);
    expectListsAgree();
}

// The near and far rooms' sky bits on one side, and whether the step between them is lit on that side:
// only where both are sky is it left dark.
struct SkyPair {
    uint16_t near, far;
    bool step;
};
constexpr SkyPair kSkyPairs[] = {{0, 0, true}, {1, 0, true}, {0, 1, true}, {1, 1, false}};

// The step up into the second room is lit by a light in front of it, unless both rooms' floors are
// parallaxed (the sky goes on there); a solid wall within reach is lit whatever the floor.
TEST_F(LusterLightsTest, ALowerWallIsLitUnlessBothFloorsAreSky) {
    for (const SkyPair& c : kSkyPairs) {
        SCOPED_TRACE(testing::Message() << c.near << " " << c.far);
        GenMap map = genmap_twoRooms();
        map.sectors[1].floorz = -2048;
        map.sectors[0].floorstat = c.near;
        map.sectors[1].floorstat = c.far;
        start(map);
        ASSERT_EQ(lusterWalls[1]->parts & 1, 1);
        // 512 in front of the step, as high as its top; the side walls at y = +-1024 are in reach too,
        // the far wall at x = -2048 is not.
        const int slot = luster_insertLight(pointLight(0, -512, 0, -2048, 1100));
        ASSERT_EQ(slot, 0);
        const auto planes = planesOf(slot);
        EXPECT_EQ(planes.count(&lusterWalls[1]->wall), c.step ? 1u : 0u);
        EXPECT_EQ(planes.count(&lusterWalls[3]->wall), 0u);
        int sides = 0;
        for (const int w : {0, 2})
            sides += int(planes.count(&lusterWalls[w]->wall));
        EXPECT_EQ(sides, 2);
        expectListsAgree();
        luster_removeLight(slot);
        luster_shutdown();
    }
}

// The same above: the step down from the first room's ceiling is lit unless both ceilings are sky.
TEST_F(LusterLightsTest, AnUpperWallIsLitUnlessBothCeilingsAreSky) {
    for (const SkyPair& c : kSkyPairs) {
        SCOPED_TRACE(testing::Message() << c.near << " " << c.far);
        GenMap map = genmap_twoRooms();
        map.sectors[1].ceilingz = -14336;
        map.sectors[0].ceilingstat = c.near;
        map.sectors[1].ceilingstat = c.far;
        start(map);
        ASSERT_GT(lusterWalls[1]->over.vertcount, 0);
        // 512 in front of the step, as high as its bottom.
        const int slot = luster_insertLight(pointLight(0, -512, 0, -14336, 1100));
        ASSERT_EQ(slot, 0);
        EXPECT_EQ(planesOf(slot).count(&lusterWalls[1]->over), c.step ? 1u : 0u);
        expectListsAgree();
        luster_removeLight(slot);
        luster_shutdown();
    }
}

// A light standing on a wall sees its two ends half a turn apart: the wall still faces it and is lit.
TEST_F(LusterLightsTest, ALightOnAWallLightsThatWall) {
    start(genmap_boxRoom());
    int east = -1;
    for (int w = 0; w < 4; w++)
        if (walls[w].x == 1024 && walls[walls[w].point2].x == 1024) east = w;
    ASSERT_GE(east, 0);
    const int slot = luster_insertLight(pointLight(0, 1024, 0, -8192, 300));
    ASSERT_EQ(slot, 0);
    EXPECT_EQ(planesOf(slot).count(&lusterWalls[east]->wall), 1u);
}

// A parallaxed floor is the sky: no light reaches it, while the ceiling is lit.
TEST_F(LusterLightsTest, ASkyFloorIsNotLit) {
    GenMap map = genmap_boxRoom();
    map.sectors[0].floorstat = 1;
    start(map);
    const int slot = luster_insertLight(pointLight(0, 0, 0, -8192, 70000));
    ASSERT_EQ(slot, 0);
    EXPECT_EQ(planesOf(slot).count(&lusterSectors[0]->floor), 0u);
    EXPECT_EQ(planesOf(slot).count(&lusterSectors[0]->ceil), 1u);
}

// A door shut to no height is no opening, nor is the wall to a room that lies wholly above the
// first one's ceiling: the light does not pass into the room behind, though the walls of the room
// above lie within its reach and face it.
TEST_F(LusterLightsTest, AShutDoorStopsTheLight) {
    const struct {
        int32_t floor, ceiling, lightZ;
    } cases[] = {{-8192, -8192, -8192}, {-16384, -32768, -14000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.floor);
        GenMap map = genmap_twoRooms();
        map.sectors[1].floorz = c.floor;
        map.sectors[1].ceilingz = c.ceiling;
        start(map);
        const int slot = luster_insertLight(pointLight(0, -512, 0, c.lightZ, 1100));
        ASSERT_EQ(slot, 0);
        const auto planes = planesOf(slot);
        EXPECT_EQ(planes.count(&lusterWalls[1]->mask), 0u);
        EXPECT_EQ(planes.count(&lusterSectors[1]->floor), 0u);
        for (int w = sectors[1].wallptr; w < sectors[1].wallptr + sectors[1].wallnum; w++)
            EXPECT_EQ(planes.count(&lusterWalls[w]->wall), 0u) << w;
        expectListsAgree();
        luster_removeLight(slot);
        luster_shutdown();
    }
}

// A light exactly its reach away from the opening touches the opening but does not enter the room
// behind it, however near the walls of other rooms are (a separate room south of the light, whose
// walls come after the neighbour's in the wall list).
TEST_F(LusterLightsTest, TheNeighbourIsEnteredOnlyWithinReachOfItsOwnWalls) {
    GenMap map = genmap_twoRooms();
    genmap_addSector(map, {{-2048, 1024}, {0, 1024}, {0, 2048}, {-2048, 2048}});
    start(map);
    ASSERT_EQ(sectors[1].wallptr + sectors[1].wallnum, sectors[2].wallptr);
    // 1,000 left of the opening at x = 0 and 124 above the south room's first wall.
    const int slot = luster_insertLight(pointLight(0, -1000, 900, -8192, 1000));
    ASSERT_EQ(slot, 0);
    const auto planes = planesOf(slot);
    EXPECT_EQ(planes.count(&lusterWalls[1]->mask), 1u);
    EXPECT_EQ(planes.count(&lusterSectors[1]->floor), 0u);
    // A little nearer, the room is entered.
    luster_removeLight(slot);
    const int nearer = luster_insertLight(pointLight(0, -990, 900, -8192, 1000));
    EXPECT_EQ(planesOf(nearer).count(&lusterSectors[1]->floor), 1u);
    expectListsAgree();
}

TEST_F(LusterLightsTest, TheThirtySecondLightOfAPlaneIsNotLinkedAndListsStaySortedByPriority) {
    start(genmap_boxRoom());
    std::vector<int> slots;
    for (int i = 0; i < 32; i++) {
        light l = pointLight(0, 0, 0, -8192, 70000);
        l.priority = uint8_t((i * 7) % 6); // mixed order
        slots.push_back(luster_insertLight(l));
        ASSERT_EQ(slots.back(), i);
    }
    const LusterPlane& floor = lusterSectors[0]->floor;
    ASSERT_EQ(floor.lightcount, 31);
    EXPECT_FALSE(listHolds(floor, 31));
    EXPECT_EQ(planesOf(31).count(&floor), 0u) << "the full plane must not enter the light's planelist";
    EXPECT_TRUE(planesOf(31).empty());
    // Expected order: by priority; among equal priorities the later light comes first (each new light
    // goes before the first of at least its priority).
    std::vector<int> expected(slots.begin(), slots.begin() + 31);
    std::stable_sort(expected.begin(), expected.end(), [](int a, int b) {
        if (lusterLights[a].priority != lusterLights[b].priority)
            return lusterLights[a].priority < lusterLights[b].priority;
        return a > b;
    });
    for (int i = 0; i < 31; i++)
        EXPECT_EQ(floor.lights[i], expected[size_t(i)]) << i;
    expectListsAgree();
}

TEST_F(LusterLightsTest, RemovalCompactsEveryPlaneListAndReturnsItsNodes) {
    start(genmap_twoRooms());
    const light l = pointLight(0, -512, 0, -8192, 70000);
    const int a = luster_insertLight(l), b = luster_insertLight(l), c = luster_insertLight(l);
    const auto planesOfB = planesOf(b);
    ASSERT_GT(planesOfB.size(), 4u);
    const int freeBefore = luster_freePlanelistCount();
    luster_removeLight(b);
    EXPECT_EQ(lusterLightCount, 2);
    EXPECT_FALSE(lusterLights[b].flags & LIGHT_ACTIVE);
    EXPECT_EQ(lusterLights[b].planelist, nullptr);
    EXPECT_EQ(luster_freePlanelistCount(), freeBefore + int(planesOfB.size()));
    for (const LusterPlane* plane : planesOfB) {
        ASSERT_EQ(plane->lightcount, 2);
        EXPECT_EQ(plane->lights[0], c); // equal priorities: the later light first
        EXPECT_EQ(plane->lights[1], a);
        EXPECT_EQ(plane->lights[2], -1);
    }
    expectListsAgree();
    // The nodes are reused before new ones are made.
    luster_insertLight(l);
    EXPECT_EQ(luster_freePlanelistCount(), freeBefore);
}

// Unlinking one plane takes only that plane out of its lights' planelists, returns one node per light
// and empties its list; every other plane keeps its links.
TEST_F(LusterLightsTest, UnlinkingAPlaneLeavesTheOtherPlanesLinked) {
    start(genmap_twoRooms());
    const light l = pointLight(0, -512, 0, -8192, 70000);
    const int a = luster_insertLight(l), b = luster_insertLight(l);
    const auto planesOfA = planesOf(a);
    ASSERT_GT(planesOfA.size(), 4u);
    LusterPlane* plane = &lusterSectors[0]->floor;
    ASSERT_TRUE(planesOfA.count(plane));
    ASSERT_EQ(plane->lightcount, 2);
    const int freeBefore = luster_freePlanelistCount();
    luster_unlinkPlane(plane);
    EXPECT_EQ(plane->lightcount, 0);
    EXPECT_EQ(plane->lights[0], -1);
    EXPECT_EQ(luster_freePlanelistCount(), freeBefore + 2);
    for (int slot : {a, b}) {
        auto expected = planesOfA;
        expected.erase(plane);
        EXPECT_EQ(planesOf(slot), expected) << slot;
    }
    expectListsAgree();
    // Unlinking it again changes nothing.
    luster_unlinkPlane(plane);
    EXPECT_EQ(luster_freePlanelistCount(), freeBefore + 2);
}

TEST_F(LusterLightsTest, AnUnconnectedLightWaitsWithoutPlanesAndIsTriedEveryFrame) {
    GenMap map = genmap_boxRoom();
    genmap_addSector(map, {{4096, -1024}, {6144, -1024}, {6144, 1024}, {4096, 1024}});
    start(map);
    const int slot = luster_insertLight(pointLight(1, 5000, 0, -8192, 70000));
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(lusterLights[slot].flags & LIGHT_INVALIDATE);
    EXPECT_EQ(lusterLights[slot].planelist, nullptr);
    for (int frame = 0; frame < 3; frame++) {
        luster_updateLights();
        EXPECT_TRUE(lusterLights[slot].flags & LIGHT_INVALIDATE);
        EXPECT_EQ(lusterLights[slot].planelist, nullptr);
    }
    // Seen from its own sector it is culled at the next frame.
    viewSector = 1;
    luster_updateLights();
    EXPECT_FALSE(lusterLights[slot].flags & LIGHT_INVALIDATE);
    EXPECT_TRUE(planesOf(slot).count(&lusterSectors[1]->floor));
    EXPECT_EQ(lusterSectors[0]->floor.lightcount, 0);
}

TEST_F(LusterLightsTest, ValuesAScriptBreaksAfterInsertionAreSkippedUntilMended) {
    start(genmap_boxRoom());
    const int slot = luster_insertLight(pointLight(0, 0, 0, -8192, 70000));
    ASSERT_FALSE(planesOf(slot).empty());
    struct Break {
        const char* what;
        void (*apply)(light&);
    };
    const Break breaks[] = {
        {"range 0", [](light& l) { l.range = 0; }},
        {"sector past the map", [](light& l) { l.sector = 4000; }},
        {"sector -1", [](light& l) { l.sector = -1; }},
        {"radius of half a turn", [](light& l) { l.radius = 600; }},
        {"negative radius", [](light& l) { l.radius = -40; }},
    };
    for (const Break& b : breaks) {
        SCOPED_TRACE(b.what);
        light saved = lusterLights[slot];
        b.apply(lusterLights[slot]);
        lusterLights[slot].flags |= LIGHT_INVALIDATE;
        luster_updateLights();
        EXPECT_EQ(lusterLights[slot].planelist, nullptr);
        EXPECT_EQ(lusterSectors[0]->floor.lightcount, 0);
        EXPECT_TRUE(lusterLights[slot].flags & LIGHT_INVALIDATE) << "tried again once mended";
        saved.flags = lusterLights[slot].flags;
        saved.planelist = nullptr;
        lusterLights[slot] = saved;
        luster_updateLights();
        EXPECT_FALSE(lusterLights[slot].flags & LIGHT_INVALIDATE);
        EXPECT_TRUE(listHolds(lusterSectors[0]->floor, slot));
    }
}

TEST_F(LusterLightsTest, SpotHorizonNearLevelIsPushedOutOfTheDeadBand) {
    const int32_t cases[][2] = {{90, 90},   {91, 90},   {95, 90},   {100, 90}, {101, 110},
                                {109, 110}, {110, 110}, {-28, -28}, {228, 228}};
    for (const auto& c : cases) {
        light l = spotLight(0, 0, 0, 0, 4096, 0, 128);
        l.horiz = c[0];
        luster_computeLightProjection(l);
        EXPECT_EQ(l.horiz, c[1]) << c[0];
        EXPECT_EQ(l.rtindex, -1);
        EXPECT_EQ(l.lightmap, 0u);
    }
}

TEST_F(LusterLightsTest, SpotTransformPutsTheLightAtTheOriginLookingDownMinusZ) {
    struct Case {
        int16_t angle;
        int32_t horiz;
        int32_t x, y, z;
    };
    const Case cases[] = {
        {0, 100, 0, 0, 0},         {512, 228, 1000, -2000, -8192},       {1536, -28, -524288, 524288, 65536},
        {300, 150, 77, 99, -4000}, {2047, 40, 524288, -524288, -131072},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        light l = spotLight(0, c.x, c.y, c.z, 4096, c.angle, 128);
        l.horiz = c.horiz;
        luster_computeLightProjection(l);
        const double gx = c.y, gy = -c.z / 16.0, gz = -double(c.x);
        const auto origin = apply(l.transform, gx, gy, gz);
        const double tolerance = 1e-3 * (1 + std::fabs(gx) / 1000 + std::fabs(gz) / 1000);
        EXPECT_NEAR(origin[0], 0, tolerance);
        EXPECT_NEAR(origin[1], 0, tolerance);
        EXPECT_NEAR(origin[2], 0, tolerance);
        // The pitch of the horizon (after the dead band) and the angle, in GL space.
        const int32_t dy = l.horiz - 100;
        const double pitch = std::atan2(double(dy), 128.0);
        const double a = c.angle * M_PI / 1024.0;
        const double d[3] = {std::sin(a) * std::cos(pitch), std::sin(pitch), -std::cos(a) * std::cos(pitch)};
        const auto ahead = apply(l.transform, gx + 500 * d[0], gy + 500 * d[1], gz + 500 * d[2]);
        EXPECT_NEAR(ahead[0], 0, tolerance + 0.01);
        EXPECT_NEAR(ahead[1], 0, tolerance + 0.01);
        EXPECT_NEAR(ahead[2], -0.5, tolerance + 0.01);
    }
}

TEST_F(LusterLightsTest, SpotProjectionOpensTheConeAndKeepsTheFarPlaneBeyondTheNear) {
    struct Case {
        int16_t radius;
        int32_t range;
        double far;
    };
    const Case cases[] = {
        {128, 4096, 4.096}, {1, 100000, 100.0}, {511, 8192, 8.192}, {256, 50, 0.2}, {64, 1, 0.2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        light l = spotLight(0, 0, 0, 0, c.range, 0, c.radius);
        luster_computeLightProjection(l);
        const double half = c.radius * M_PI / 1024.0; // half the cone, in radians
        const auto edge = apply(l.proj, 0, std::tan(half), -1);
        EXPECT_NEAR(edge[1] / edge[3], 1.0, 1e-3);
        const auto nearPoint = apply(l.proj, 0, 0, -0.1);
        const auto farPoint = apply(l.proj, 0, 0, -c.far);
        EXPECT_NEAR(nearPoint[2] / nearPoint[3], -1.0, 1e-3);
        EXPECT_NEAR(farPoint[2] / farPoint[3], 1.0, 1e-3);
        for (float v : l.proj)
            EXPECT_TRUE(std::isfinite(v));
    }
}

TEST_F(LusterLightsTest, SpotLightReachesOnlyWhatItsConeHolds) {
    start(genmap_boxRoom());
    // From x = -768 facing +x (angle 0), a 45-degree cone: the wall on x = 1024 is ahead; the walls on
    // y = -1024 and y = 1024 lie wholly left and right of the cone (30 degrees and more off its axis).
    const int slot = luster_insertLight(spotLight(0, -768, 0, -8192, 70000, 0, 128));
    ASSERT_GE(slot, 0);
    const auto planes = planesOf(slot);
    int ahead = -1, sides = 0;
    for (int w = 0; w < 4; w++) {
        const wall& a = walls[w];
        const wall& b = walls[a.point2];
        if (a.x == 1024 && b.x == 1024) ahead = w;
        if (a.y == b.y) {
            sides++;
            EXPECT_FALSE(planes.count(&lusterWalls[w]->wall)) << w;
        }
    }
    ASSERT_GE(ahead, 0);
    EXPECT_EQ(sides, 2);
    EXPECT_TRUE(planes.count(&lusterWalls[ahead]->wall));
    expectListsAgree();
}

// A spot light a script turns round and marks is culled along its new direction at the next frame.
TEST_F(LusterLightsTest, ATurnedSpotLightIsCulledAlongItsNewDirection) {
    start(genmap_boxRoom());
    int east = -1, west = -1;
    for (int w = 0; w < 4; w++) {
        const wall& a = walls[w];
        const wall& b = walls[a.point2];
        if (a.x == 1024 && b.x == 1024) east = w;
        if (a.x == -1024 && b.x == -1024) west = w;
    }
    ASSERT_GE(east, 0);
    ASSERT_GE(west, 0);
    // At the middle of the room facing +x, a 45-degree cone.
    const int slot = luster_insertLight(spotLight(0, 0, 0, -8192, 70000, 0, 128));
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(planesOf(slot).count(&lusterWalls[east]->wall));
    EXPECT_FALSE(planesOf(slot).count(&lusterWalls[west]->wall));
    lusterLights[slot].angle = 1024;
    lusterLights[slot].flags |= LIGHT_INVALIDATE;
    luster_updateLights();
    EXPECT_FALSE(planesOf(slot).count(&lusterWalls[east]->wall));
    EXPECT_TRUE(planesOf(slot).count(&lusterWalls[west]->wall));
    expectListsAgree();
}

TEST_F(LusterLightsTest, FrameUpdateResetsShadowIndicesAndRecullsMarkedLights) {
    start(genmap_boxRoom());
    const int slot = luster_insertLight(pointLight(0, 0, 0, -8192, 70000));
    lusterLights[slot].rtindex = 3;
    // A point light has no spot projection: culling it again leaves its horizon as it is.
    lusterLights[slot].horiz = 95;
    const auto before = planesOf(slot);
    // Moving a sector's floor marks the light; the update culls it again from scratch.
    sectors[0].floorz = 4096;
    luster_refreshSector(0);
    EXPECT_TRUE(lusterLights[slot].flags & LIGHT_INVALIDATE);
    luster_updateLights();
    EXPECT_EQ(lusterLights[slot].rtindex, -1);
    EXPECT_FALSE(lusterLights[slot].flags & LIGHT_INVALIDATE);
    EXPECT_EQ(planesOf(slot), before);
    EXPECT_EQ(lusterSectors[0]->floor.lightcount, 1) << "culling again must not link twice";
    EXPECT_EQ(lusterLights[slot].horiz, 95);
    expectListsAgree();
}

TEST_F(LusterLightsTest, LightsWaitingWhileStoppedAreCulledOnceStarted) {
    lustergl::loadMap(genmap_boxRoom());
    sectorConnectivityFree();
    viewSector = 0;
    const int slot = luster_insertLight(pointLight(0, 0, 0, -8192, 70000));
    ASSERT_EQ(slot, 0);
    EXPECT_EQ(lusterLights[slot].flags, LIGHT_ACTIVE | LIGHT_INVALIDATE);
    // Start-up empties the table (map hacks fill it again); a light inserted now is culled at once.
    ASSERT_EQ(luster_startup(), 1);
    ASSERT_GE(luster_insertLight(pointLight(0, 0, 0, -8192, 70000)), 0);
    ASSERT_FALSE(planesOf(0).empty());
    // Shutting down frees the planes: the light keeps no pointer into them.
    luster_shutdown();
    EXPECT_EQ(lusterLights[0].planelist, nullptr);
    EXPECT_TRUE(lusterLights[0].flags & LIGHT_INVALIDATE);
    EXPECT_EQ(luster_freePlanelistCount(), 0) << "shut-down frees the free list";
    luster_removeLight(0); // must not touch the freed planes
    EXPECT_EQ(lusterLightCount, 0);
}

TEST_F(LusterLightsTest, ALightMapTileOutsideTheTableGivesNoLightMap) {
    start(genmap_boxRoom());
    for (int16_t tile : {int16_t(30720), int16_t(32767), int16_t(-5), int16_t(0)}) {
        SCOPED_TRACE(tile);
        light l = spotLight(0, 0, 0, -8192, 8192, 0, 128);
        l.tilenum = tile;
        const int slot = luster_insertLight(l);
        ASSERT_GE(slot, 0);
        EXPECT_EQ(lusterLights[slot].lightmap, 0u);
        lusterLights[slot].lightmap = 99; // as if a texture had been taken before the tile changed
        luster_updateLights();
        if (tile >= MAXTILES) {
            EXPECT_EQ(lusterLights[slot].lightmap, 0u);
        }
        luster_removeLight(slot);
    }
}

// A spot light takes the texture of its tile above 0 as its light map; tile 0, though it has pixels, is
// no light map, but an animated tile whose frame is tile 0 shows that frame.
TEST_F(LusterLightsTest, TheLightMapIsATileAboveZero) {
    start(genmap_boxRoom());
    static uint8_t pixels[8 * 8] = {};
    for (int tile : {0, 1, 2}) {
        tiles_setSize(tile, 8, 8);
        tilePixels[tile] = pixels;
    }
    tileAnim[1].frames = 1;
    tileAnim[1].typeSpeed = 3 << 6; // backward, a frame per tick
    frameClock = 1;                 // tile 1 shows tile 0
    const struct {
        int16_t tile;
        bool lightMap;
    } cases[] = {{2, true}, {0, false}, {1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tile);
        light l = spotLight(0, 0, 0, -8192, 8192, 0, 128);
        l.tilenum = c.tile;
        const int slot = luster_insertLight(l);
        ASSERT_GE(slot, 0);
        EXPECT_EQ(lusterLights[slot].lightmap != 0, c.lightMap);
        luster_removeLight(slot);
    }
    tileAnim[1] = {};
    frameClock = 0;
    for (int tile : {0, 1, 2})
        tilePixels[tile] = nullptr;
}

TEST_F(LusterLightsTest, AFloorInABunchLightsTheCeilingsBelowIt) {
    lustergl::loadMap(genmap_stackedRooms());
    yaxRecompute(0);
    sectorConnectivityFree();
    viewSector = 0;
    ASSERT_EQ(luster_startup(), 1);
    // In the upper room (sector 1), 50 units above its floor, which is the lower room's ceiling.
    const int slot = luster_insertLight(pointLight(1, 0, 0, -16384 - 800, 100));
    ASSERT_GE(slot, 0);
    const auto planes = planesOf(slot);
    EXPECT_TRUE(planes.count(&lusterSectors[1]->floor));
    EXPECT_TRUE(planes.count(&lusterSectors[0]->ceil)) << "sector 0 is the first of the bunch's ceiling list";
    EXPECT_FALSE(planes.count(&lusterSectors[0]->floor));
    expectListsAgree();
}

TEST_F(LusterLightsTest, WallAndFloorSpritesWithRecordsAreLit) {
    GenMap map = genmap_boxRoom();
    lustergl::loadMap(map);
    spriteListsReset();
    sectorConnectivityFree();
    viewSector = 0;
    ASSERT_EQ(luster_startup(), 1);
    // Three sprites in the room: wall-aligned, floor-aligned and facing; each given a record with a small
    // quad around (100, 0) at the light's height.
    const uint16_t stats[3] = {0x10, 0x20, 0x0};
    std::vector<LusterVertex> quads[3];
    for (int k = 0; k < 3; k++) {
        const int i = insertsprite(0, 0);
        ASSERT_EQ(i, k);
        sprites[i].cstat = stats[k];
        sprites[i].xrepeat = sprites[i].yrepeat = 64;
        quads[k] = {{0, 500, -100, 0, 0, 0},
                    {0, 520, -100, 1, 0, 0},
                    {10, 520, -100, 1, 1, 0},
                    {10, 500, -100, 0, 1, 0}};
        lusterSprites[i] = static_cast<LusterSprite*>(memory_calloc(1, sizeof(LusterSprite)));
        lusterSprites[i]->plane.buffer = static_cast<LusterVertex*>(memory_calloc(4, sizeof(LusterVertex)));
        memcpy(lusterSprites[i]->plane.buffer, quads[k].data(), 4 * sizeof(LusterVertex));
        lusterSprites[i]->plane.vertcount = 4;
        for (int16_t& entry : lusterSprites[i]->plane.lights)
            entry = -1;
    }
    const int slot = luster_insertLight(pointLight(0, 100, 0, -8192, 300));
    ASSERT_GE(slot, 0);
    const auto planes = planesOf(slot);
    EXPECT_TRUE(planes.count(&lusterSprites[0]->plane));
    EXPECT_TRUE(planes.count(&lusterSprites[1]->plane));
    EXPECT_FALSE(planes.count(&lusterSprites[2]->plane)) << "a facing sprite is lit when drawn, not culled";
    luster_removeLight(slot);
    EXPECT_EQ(lusterSprites[0]->plane.lightcount, 0);
}

// Two rooms whose opening is the first wall of the western room (sector 0, x -2048..0): the flood and
// the facing test must treat wall 0 like any other wall.
GenMap openingFirstRooms(int32_t westFloor) {
    GenMap map;
    genmap_addSector(map, {{0, -1024}, {0, 1024}, {-2048, 1024}, {-2048, -1024}}, westFloor);
    genmap_addSector(map, {{0, -1024}, {2048, -1024}, {2048, 1024}, {0, 1024}});
    genmap_joinSectors(map, 0, 1);
    return map;
}

// From the eastern room 512 units from the opening, a reach of 1,000 takes in the western room: its
// nearest wall is the opening, its first wall; the others are 1,536 and more away.
TEST_F(LusterLightsTest, TheNeighboursFirstWallCountsForItsDistance) {
    start(openingFirstRooms(0));
    ASSERT_EQ(walls[0].x, 0);
    ASSERT_EQ(walls[walls[0].point2].x, 0);
    ASSERT_EQ(walls[0].nextsector, 1);
    viewSector = 1;
    sectorConnectivityFree();
    const int slot = luster_insertLight(pointLight(1, 512, 0, -8192, 1000));
    ASSERT_EQ(slot, 0);
    EXPECT_EQ(planesOf(slot).count(&lusterSectors[0]->floor), 1u);
    expectListsAgree();
}

// The eastern room's side of the opening turns its back to a light in the western room, but its
// partner, wall 0, faces the light: the step on the eastern side is linked all the same.
TEST_F(LusterLightsTest, AWallFacingAwayIsLitWhenItsPartnerWallZeroFacesTheLight) {
    start(openingFirstRooms(-2048));
    const int east = walls[0].nextwall;
    ASSERT_GE(east, 4);
    ASSERT_TRUE(lusterWalls[east]->wall.vertcount > 0) << "the step up into the western room";
    const int slot = luster_insertLight(pointLight(0, -512, 0, -8192, 1100));
    ASSERT_EQ(slot, 0);
    const auto planes = planesOf(slot);
    ASSERT_EQ(planes.count(&lusterSectors[1]->floor), 1u) << "the eastern room is flooded";
    EXPECT_EQ(planes.count(&lusterWalls[east]->wall), 1u);
    expectListsAgree();
}

// A light just above the floor beside a step reaches the step but not the opening above it (which
// starts 128 units up): the opening is not linked and the raised room behind it is not entered.
TEST_F(LusterLightsTest, AnOpeningOutOfReachAboveALitStepIsNotLinked) {
    GenMap map = genmap_twoRooms();
    map.sectors[1].floorz = -2048;
    start(map);
    ASSERT_GT(lusterWalls[1]->wall.vertcount, 0) << "the step up into the eastern room";
    const int slot = luster_insertLight(pointLight(0, -50, 0, -16, 100));
    ASSERT_EQ(slot, 0);
    const auto planes = planesOf(slot);
    EXPECT_EQ(planes.count(&lusterWalls[1]->wall), 1u);
    EXPECT_EQ(planes.count(&lusterWalls[1]->over), 0u);
    EXPECT_EQ(planes.count(&lusterWalls[1]->mask), 0u);
    EXPECT_EQ(planes.count(&lusterSectors[1]->floor), 0u);
    expectListsAgree();
    // Raised to the opening's height, the same light reaches it too.
    luster_removeLight(slot);
    const int raised = luster_insertLight(pointLight(0, -50, 0, -2048, 100));
    EXPECT_EQ(planesOf(raised).count(&lusterWalls[1]->mask), 1u);
}

// A ceiling of the bunch below that has no record yet (the renderer has not built it) is passed over;
// the floor above it is still linked.
TEST_F(LusterLightsTest, ABunchSectorWithoutARecordIsPassedOver) {
    lustergl::loadMap(genmap_stackedRooms());
    yaxRecompute(0);
    sectorConnectivityFree();
    viewSector = 1;
    ASSERT_EQ(luster_startup(), 1);
    LusterSector* const lower = lusterSectors[0];
    lusterSectors[0] = nullptr;
    const int slot = luster_insertLight(pointLight(1, 0, 0, -16384 - 800, 100));
    lusterSectors[0] = lower;
    ASSERT_GE(slot, 0);
    const auto planes = planesOf(slot);
    EXPECT_TRUE(planes.count(&lusterSectors[1]->floor));
    EXPECT_FALSE(planes.count(&lower->ceil));
    EXPECT_EQ(lower->ceil.lightcount, 0);
}

// The flood refreshes the stale walls of the sectors it enters and no others: a stale wall of the room
// next door, which the light does not reach, stays stale although it directly follows the lit room's
// walls, and a wall of the lit room marked up to date keeps its record although its map entry changed.
TEST_F(LusterLightsTest, OnlyTheWallsOfFloodedSectorsAreRefreshed) {
    start(genmap_twoRooms());
    ASSERT_EQ(sectors[0].wallptr + sectors[0].wallnum, 4);
    ASSERT_EQ(sectors[1].wallptr, 4);
    lusterWalls[3]->flags &= uint8_t(~LUSTER_UP_TO_DATE);
    lusterWalls[4]->flags &= uint8_t(~LUSTER_UP_TO_DATE);
    ASSERT_TRUE(lusterWalls[2]->flags & LUSTER_UP_TO_DATE);
    const int16_t recorded = lusterWalls[2]->picnum;
    walls[2].picnum = int16_t(recorded + 1);
    // 1,800 units west of the opening with a reach of 300: sector 1 is not entered.
    const int slot = luster_insertLight(pointLight(0, -1800, 0, -8192, 300));
    ASSERT_EQ(slot, 0);
    EXPECT_EQ(planesOf(slot).count(&lusterSectors[1]->floor), 0u);
    EXPECT_TRUE(lusterWalls[3]->flags & LUSTER_UP_TO_DATE) << "a wall of the lit room";
    EXPECT_FALSE(lusterWalls[4]->flags & LUSTER_UP_TO_DATE) << "the first wall of the room next door";
    EXPECT_EQ(lusterWalls[2]->picnum, recorded) << "a wall of the lit room already up to date";
}

// A wall whose second point is a number past the map has no direction: it counts as turned away and a
// light in front of it does not link it, whatever lies in the wall array behind the map's last wall.
TEST_F(LusterLightsTest, AWallWhoseSecondPointIsPastTheMapIsNotLit) {
    start(genmap_boxRoom());
    // Light 256 from the wall on x = 1024; find that wall and its real second point.
    int east = -1;
    for (int w = 0; w < 4; w++)
        if (walls[w].x == 1024 && walls[walls[w].point2].x == 1024) east = w;
    ASSERT_GE(east, 0);
    const light l = pointLight(0, 768, 0, -8192, 300);
    const int first = luster_insertLight(l);
    ASSERT_EQ(planesOf(first).count(&lusterWalls[east]->wall), 1u) << "with its own second point";
    luster_removeLight(first);

    // The slot behind the map holds a copy of the true second point, so only the bound check tells.
    const wall saved = walls[numwalls];
    walls[numwalls] = walls[walls[east].point2];
    const int16_t point2 = walls[east].point2;
    walls[east].point2 = int16_t(numwalls);
    const int slot = luster_insertLight(l);
    walls[east].point2 = point2;
    walls[numwalls] = saved;
    ASSERT_GE(slot, 0);
    EXPECT_EQ(planesOf(slot).count(&lusterWalls[east]->wall), 0u);
    expectListsAgree();
}

// A light far outside the map (a script may put one anywhere) more than 2^31 units from a wall point:
// the direction to that point must not wrap round. The room reaches 600,000 units out in a point (east,
// or with x and y swapped south); seen from 2,147,000,000 units the other way every wall of that point
// faces the light (both its points lie in one direction), and a reach of 2^31 - 1 touches them through
// their nearer point.
TEST_F(LusterLightsTest, ALightBeyondThirtyTwoBitsFromAWallSeesItFacingRightly) {
    const GenPoint outline[] = {{-1024, -1024}, {400000, -1024}, {600000, 0}, {400000, 1024}, {-1024, 1024}};
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "x and y swapped" : "as drawn");
        // Swapping the axes mirrors the room: its points are taken in reverse to keep it clockwise.
        std::vector<GenPoint> points;
        for (const GenPoint& p : outline)
            points.push_back(swapped ? GenPoint{p.y, p.x} : p);
        if (swapped) std::reverse(points.begin(), points.end());
        GenMap map;
        genmap_addSector(map, points);
        start(map);
        ASSERT_EQ(swapped ? walls[2].y : walls[2].x, 600000);
        ASSERT_EQ(swapped ? walls[1].y : walls[1].x, 400000);
        // On either side of the room's axis, so that a wrapped direction would turn either way.
        for (const int32_t side : {-2000000, 2000000}) {
            SCOPED_TRACE(side);
            const int32_t far = -2147000000;
            const int slot = luster_insertLight(
                pointLight(0, swapped ? side : far, swapped ? far : side, -8192, INT32_MAX));
            ASSERT_EQ(slot, 0);
            const auto planes = planesOf(slot);
            EXPECT_EQ(planes.count(&lusterWalls[1]->wall), 1u) << "the wall whose second point is far";
            EXPECT_EQ(planes.count(&lusterWalls[2]->wall), 1u) << "the wall whose first point is far";
            expectListsAgree();
            luster_removeLight(slot);
        }
    }
}

// Linking refuses a missing plane and a slot outside the table: the plane's list is left as it was.
TEST_F(LusterLightsTest, LinkingASlotOutsideTheTableLeavesThePlaneAlone) {
    start(genmap_boxRoom());
    LusterPlane& floor = lusterSectors[0]->floor;
    ASSERT_EQ(floor.lightcount, 0);
    for (const int slot : {-1, LUSTER_MAX_LIGHTS, LUSTER_MAX_LIGHTS + 5}) {
        luster_linkPlaneLight(&floor, slot);
        EXPECT_EQ(floor.lightcount, 0) << slot;
        EXPECT_EQ(floor.lights[0], -1) << slot;
    }
    luster_linkPlaneLight(nullptr, 0);
    EXPECT_EQ(lusterLights[0].planelist, nullptr);
    luster_linkPlaneLight(&floor, 0);
    EXPECT_EQ(floor.lightcount, 1);
    EXPECT_EQ(floor.lights[0], 0);
}

// A script may write any horizon: one at the bottom of the 32-bit range points the spot light straight
// down, as a merely very low one does, rather than wrapping round to straight up.
TEST_F(LusterLightsTest, AHorizonAtTheBottomOfTheRangeLooksStraightDown) {
    light lowest = spotLight(0, 0, 0, 0, 4096, 0, 128), low = lowest;
    lowest.horiz = INT32_MIN;
    low.horiz = -100000000;
    luster_computeLightProjection(lowest);
    luster_computeLightProjection(low);
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(lowest.transform[i], low.transform[i], 1e-6) << i;
    // Straight down: a point 500 units below the light lies 0.5 ahead of it.
    const auto below = apply(lowest.transform, 0, -500, 0);
    EXPECT_NEAR(below[2], -0.5, 1e-3);
}

// A plane that keeps a vertex array but has no vertices (yet) is reached by no light, whichever kind:
// the cone test alone would let an empty plane through.
TEST_F(LusterLightsTest, APlaneWithoutVerticesIsTouchedByNoLight) {
    LusterVertex vertices[4] = {};
    LusterPlane plane = {};
    plane.buffer = vertices;
    plane.vertcount = 0;
    light spot = spotLight(0, 0, 0, 0, 4096, 0, 128);
    luster_computeLightProjection(spot);
    EXPECT_EQ(luster_planeTouchesLight(&plane, spot), 0);
    EXPECT_EQ(luster_planeTouchesLight(&plane, pointLight(0, 0, 0, 0, 4096)), 0);
    plane.vertcount = 4; // four vertices at the light itself: touched
    EXPECT_EQ(luster_planeTouchesLight(&plane, pointLight(0, 0, 0, 0, 4096)), 1);
}

} // namespace

// A spot light tilted by its horizon is culled along the tilted cone: from the middle of the box room, 512
// units (in GL height) above the floor, facing +x with a 45-degree cone, looking 45 degrees up (horizon
// 228, a horizon row below the middle as for the camera) it reaches the ceiling and not the floor, looking
// 45 degrees down (horizon -28) the floor and not the ceiling; nearly level (horizon 110) the wall ahead;
// and in no case the wall behind.
TEST_F(LusterLightsTest, ATiltedSpotLightIsCulledAlongItsTiltedCone) {
    start(genmap_boxRoom());
    int east = -1, west = -1;
    for (int w = 0; w < 4; w++) {
        const wall& a = walls[w];
        const wall& b = walls[a.point2];
        if (a.x == 1024 && b.x == 1024) east = w;
        if (a.x == -1024 && b.x == -1024) west = w;
    }
    ASSERT_GE(east, 0);
    ASSERT_GE(west, 0);
    ASSERT_EQ(sectors[0].floorz, 0);
    ASSERT_EQ(sectors[0].ceilingz, -16384);
    const struct {
        int32_t horiz;
        int floor, ceiling; // -1: either (the level cone grazes both)
    } cases[] = {{228, 0, 1}, {-28, 1, 0}, {110, -1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.horiz);
        light l = spotLight(0, 0, 0, -8192, 70000, 0, 128);
        l.horiz = c.horiz;
        const int slot = luster_insertLight(l);
        ASSERT_GE(slot, 0);
        const auto planes = planesOf(slot);
        if (c.floor >= 0) {
            EXPECT_EQ(int(planes.count(&lusterSectors[0]->floor)), c.floor);
        }
        if (c.ceiling >= 0) {
            EXPECT_EQ(int(planes.count(&lusterSectors[0]->ceil)), c.ceiling);
        }
        EXPECT_TRUE(planes.count(&lusterWalls[east]->wall));
        EXPECT_FALSE(planes.count(&lusterWalls[west]->wall));
        expectListsAgree();
        luster_removeLight(slot);
    }
}
