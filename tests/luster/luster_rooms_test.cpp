// The lit renderer's scene drawing, room traversal and masked pass against the stand-in GL driver,
// with a small matrix stack so that the frustum is the camera's: which planes reach GL, which sectors
// are reached, the occlusion queries, mirrors, the pick override and the masked-sector queue.
#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/art/parallaxsky.h"
#include "engine/art/tiles.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/files/vfs.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/luster/lights.h"
#include "engine/luster/luster.h"
#include "engine/luster/luster_install.h"
#include "engine/luster/luster_rooms.h"
#include "engine/luster/luster_scene.h"
#include "engine/luster/luster_view.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "engine/map/spriteext.h"
#include "engine/prism/prism_fog.h"
#include "engine/prism/prism_inputs.h"
#include "engine/prism/prism_scenestate.h"
#include "engine/prism/prism_stream.h"
#include "engine/prism/prism_texcache.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tsprite.h"
#include "tests/luster/luster_testutil.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testtools.h"

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using lustergl::installRecorder;
using lustergl::rec;

// Two rooms, the second under a parallaxed ceiling (a sky) of tile `picnum`.
GenMap twoRoomsUnderSky(int16_t picnum = 0) {
    GenMap map = genmap_twoRooms();
    map.sectors[1].ceilingstat = 1;
    map.sectors[1].ceilingpicnum = picnum;
    return map;
}

class LusterRoomsTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        log.attach();
        initDivisionTables();
        initLookupTables();
        lustergl::install();
        installRecorder();
        lustergl::setFullView();
        tiles_setSize(0, 64, 64);
        tiles_setSize(1, 32, 32);
    }
    void start(const GenMap& map) {
        lustergl::loadMap(map);
        yaxRecompute(0);
        ASSERT_EQ(luster_startup(), 1);
        luster_setProjection(512);
        rec.mode = GL_MODELVIEW;
    }
    // The plane names of the draws since the last call.
    std::vector<std::string> drawn() {
        std::map<const void*, std::string> names;
        // A plane is drawn from the map buffer at its first vertex.
        const auto at = [](const LusterPlane& p) {
            return reinterpret_cast<const void*>(intptr_t(p.mapOffset) * intptr_t(sizeof(LusterVertex)));
        };
        for (int s = 0; s < numsectors; s++) {
            names[at(lusterSectors[s]->floor)] = "floor " + std::to_string(s);
            names[at(lusterSectors[s]->ceil)] = "ceil " + std::to_string(s);
        }
        for (int w = 0; w < numwalls; w++) {
            names[at(lusterWalls[w]->wall)] = "wall " + std::to_string(w);
            names[at(lusterWalls[w]->over)] = "over " + std::to_string(w);
            names[at(lusterWalls[w]->mask)] = "mask " + std::to_string(w);
        }
        std::vector<std::string> out;
        for (const void* p : rec.drawn)
            out.push_back(names.count(p) ? names[p] : "?");
        rec.drawn.clear();
        return out;
    }
    static int count(const std::vector<std::string>& v, const std::string& what) {
        return int(std::count(v.begin(), v.end(), what));
    }
    // Camera at (x, y, z) looking along angle (2048 units), level.
    void view(int32_t x, int32_t y, int32_t z, int angle, int16_t sector, int32_t horizon = 100 << 16) {
        viewPosX = x, viewPosY = y, viewPosZ = z;
        viewPosXF = float(x), viewPosYF = float(y), viewPosZF = float(z);
        rec.queries = rec.queryReads = rec.queryDeletes = 0;
        luster_drawScene(x, y, z, angle << 16, horizon, sector);
    }
    LogCapture log;
};

// Through the portal of two rooms, the second room's floor is drawn; the camera's own room's too.
TEST_F(LusterRoomsTest, ThePortalLeadsToTheNeighbour) {
    start(genmap_twoRooms());
    view(-1500, 0, -4000, 0, 0);
    EXPECT_FALSE(lusterScene.externalView);
    const auto d = drawn();
    EXPECT_EQ(count(d, "floor 0"), 1);
    EXPECT_EQ(count(d, "floor 1"), 1);
    EXPECT_EQ(count(d, "ceil 1"), 1);
    EXPECT_GT(rec.queries, 0); // sector 0 has solid walls and buckets are off
    EXPECT_EQ(rec.queryDeletes, rec.queries);
    for (int w = 0; w < numwalls; w++)
        EXPECT_EQ(lusterRooms.queryIds[w], 0u) << w;
}

// After the normal view the screen drawing's view values follow the camera's angle, off the axes:
// cosine and sine of the angle over 16, each also times the view range over 65536.
TEST_F(LusterRoomsTest, TheScreenDrawingsAngleValuesFollowTheView) {
    start(genmap_twoRooms());
    view(-1500, 0, -4000, 300, 0);
    ASSERT_FALSE(lusterScene.externalView);
    const double a = 300 * M_PI / 1024;
    EXPECT_NEAR(prismCosAng, std::cos(a) / 16, 1e-4);
    EXPECT_NEAR(prismSinAng, std::sin(a) / 16, 1e-4);
    EXPECT_NEAR(prismCosAngRange, std::cos(a) / 16 * viewRangeFloat / 65536, 1e-4);
    EXPECT_NEAR(prismSinAngRange, std::sin(a) / 16 * viewRangeFloat / 65536, 1e-4);
}

// Facing away, the opening fails the frustum: the neighbour is never queued.
TEST_F(LusterRoomsTest, AnOpeningOutOfViewIsNotEntered) {
    start(genmap_twoRooms());
    view(-1500, 0, -4000, 1024, 0);
    const auto d = drawn();
    EXPECT_EQ(count(d, "floor 0"), 1);
    EXPECT_EQ(count(d, "floor 1"), 0);
}

// A query that passes no sample keeps the neighbour out; the query is read and deleted all the same.
TEST_F(LusterRoomsTest, AnOccludedOpeningIsNotEntered) {
    start(genmap_twoRooms());
    rec.samples = 0;
    view(-1500, 0, -4000, 0, 0);
    const auto d = drawn();
    EXPECT_EQ(count(d, "floor 1"), 0);
    EXPECT_GT(rec.queryReads, 0);
    EXPECT_EQ(rec.queryDeletes, rec.queries);
}

// An opening nearer the camera than 100 units is not queried (the near plane could cut it and the
// query find nothing): even with every query answering "nothing passed", the room behind is entered
// from 99 units away, and kept out from 101 units and beyond.
TEST_F(LusterRoomsTest, AnOpeningTooNearForAQueryIsEntered) {
    const struct {
        int32_t x;
        bool entered;
    } cases[] = {{-60, true}, {-99, true}, {-101, false}, {-400, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        start(genmap_twoRooms());
        rec.samples = 0;
        view(c.x, 0, -4000, 0, 0);
        EXPECT_EQ(count(drawn(), "floor 1"), c.entered ? 1 : 0);
    }
}

// A room whose walls are all openings hides nothing behind a solid wall: its openings are entered
// without occlusion queries, whatever the walls of the rooms around it (the first wall of the room after
// it in the wall list is solid), also when one of its neighbours is sector 0.
TEST_F(LusterRoomsTest, ARoomOfOpeningsAsksNoQueries) {
    const std::vector<GenPoint> centre = {{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}};
    const std::vector<GenPoint> around[4] = {{{3072, -1024}, {3072, 1024}, {1024, 1024}, {1024, -1024}},
                                             {{1024, 3072}, {-1024, 3072}, {-1024, 1024}, {1024, 1024}},
                                             {{-3072, 1024}, {-3072, -1024}, {-1024, -1024}, {-1024, 1024}},
                                             {{-1024, -3072}, {1024, -3072}, {1024, -1024}, {-1024, -1024}}};
    for (const int first : {0, 1}) {
        SCOPED_TRACE(first);
        // The centre is sector `first`; the rooms east, south, west and north of it follow in turn.
        GenMap map;
        int room[4], k = 0, middle = -1;
        for (int s = 0; s < 5; s++) {
            if (s == first)
                middle = genmap_addSector(map, centre);
            else
                room[k] = genmap_addSector(map, around[k]), k++;
        }
        for (const int r : room)
            ASSERT_EQ(genmap_joinSectors(map, middle, r), 1) << r;
        ASSERT_LT(map.walls[size_t(map.sectors[size_t(middle + 1)].wallptr)].nextsector, 0);
        start(map);
        const int angles[4] = {0, 512, 1024, 1536};
        for (int i = 0; i < 4; i++) {
            view(0, 0, -4000, angles[i], int16_t(middle));
            EXPECT_EQ(rec.queries, 0) << angles[i];
            EXPECT_GT(count(drawn(), "floor " + std::to_string(room[i])), 0) << angles[i];
        }
        luster_shutdown();
    }
}

// The sprites of the frame, from inside the rooms and from outside the map (where every sector is
// drawn): every sprite of every sector reached, but none that is invisible (0x8000) or has no width or
// height, and none listed under a sector number past the map.
TEST_F(LusterRoomsTest, EveryVisibleSpriteOfTheSectorsDrawnIsGathered) {
    start(genmap_twoRooms());
    spriteListsReset();
    const struct {
        int16_t sector;
        uint16_t cstat;
        uint8_t xrepeat, yrepeat;
        bool gathered;
    } cases[] = {{0, 0, 64, 64, true},    {0, 0x8000, 64, 64, false}, {0, 0, 0, 64, false},
                 {1, 0x10, 64, 64, true}, {1, 0, 64, 0, false},       {1, 0x8001, 64, 64, false},
                 {1, 0x20, 1, 1, true},   {2, 0, 64, 64, false}}; // sector 2: past the map
    std::set<int> wanted;
    for (const auto& c : cases) {
        const int i = insertsprite(c.sector, 0);
        ASSERT_GE(i, 0);
        sprites[i].x = c.sector == 0 ? -1024 : 1024;
        sprites[i].y = 0, sprites[i].z = -2048;
        sprites[i].cstat = c.cstat;
        sprites[i].xrepeat = c.xrepeat, sprites[i].yrepeat = c.yrepeat;
        if (c.gathered) wanted.insert(i);
    }
    for (const int32_t z : {-4000, -100000}) {
        SCOPED_TRACE(z);
        view(-1500, 0, z, 0, 0);
        EXPECT_EQ(lusterScene.externalView, z != -4000);
        std::set<int> got;
        for (int i = 0; i < tspriteCount; i++)
            got.insert(tsprites[i].owner);
        EXPECT_EQ(got, wanted);
        EXPECT_EQ(tspriteCount, int(wanted.size()));
        tspriteCount = 0;
    }
}

// A door shut to zero height is no opening: no query, no neighbour, no masked wall, no mirror.
TEST_F(LusterRoomsTest, AShutDoorIsSkippedEntirely) {
    GenMap map = genmap_twoRooms();
    map.sectors[1].ceilingz = map.sectors[1].floorz = 0;
    map.walls[1].cstat = 0x10;
    map.walls[1].overpicnum = 1;
    start(map);
    view(-1500, 0, -4000, 0, 0);
    const auto d = drawn();
    EXPECT_EQ(count(d, "floor 1"), 0);
    EXPECT_EQ(count(d, "ceil 1"), 0);
    EXPECT_EQ(rec.queries, 0);
    EXPECT_EQ(maskedWallCount, 0);
    // Opened a little: the masked wall is collected and the neighbour reached.
    sectors[1].ceilingz = -256;
    view(-1500, 0, -4000, 0, 0);
    EXPECT_EQ(count(drawn(), "floor 1"), 1);
    ASSERT_EQ(maskedWallCount, 1);
    EXPECT_EQ(maskedWallList[0], 1);
    // A mirror in the doorway: no reflected pass while the door is shut, one when it is open.
    walls[1].cstat = 0x20;
    walls[1].overpicnum = LUSTER_MIRROR_PICTURE;
    for (const int32_t ceilingz : {0, -256}) {
        sectors[1].ceilingz = ceilingz;
        rec.clipPlanes = 0;
        view(-1500, 0, -4000, 0, 0);
        EXPECT_EQ(rec.clipPlanes, ceilingz == 0 ? 0 : 1) << ceilingz;
    }
}

// A room behind a closed door (a door sector shut to zero height, by its ceiling lowered to its floor
// or its floor raised to its ceiling) is never queued, nor the door itself: not with the openings
// queried, not with buckets on (no queries), not with the camera too near the doorway for a query.
// Opened a little, both are reached.
TEST_F(LusterRoomsTest, ASectorBehindAClosedDoorIsNeverQueued) {
    GenMap map;
    const int room = genmap_addSector(map, {{-2048, -1024}, {0, -1024}, {0, 1024}, {-2048, 1024}});
    const int door = genmap_addSector(map, {{0, -1024}, {512, -1024}, {512, 1024}, {0, 1024}});
    const int behind = genmap_addSector(map, {{512, -1024}, {2560, -1024}, {2560, 1024}, {512, 1024}});
    ASSERT_EQ(genmap_joinSectors(map, room, door), 1);
    ASSERT_EQ(genmap_joinSectors(map, door, behind), 1);
    const auto queued = [](int s) {
        for (int i = 0; i < numsectors; i++)
            if (lusterRooms.sectorQueue[i] == s && (lusterRooms.visited[s >> 3] & (1 << (s & 7))))
                return true;
        return false;
    };
    const struct {
        int32_t floorz, ceilingz; // of the shut door
        int buckets;
        int32_t x; // the camera's
    } cases[] = {{0, 0, 0, -1500}, {-16384, -16384, 0, -1500}, {0, 0, 1, -1500}, {-16384, -16384, 1, -1500},
                 {0, 0, 0, -40},   {-8000, -8000, 0, -40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.floorz << " " << c.buckets << " " << c.x);
        r_pr_buckets = c.buckets;
        map.sectors[size_t(door)].floorz = c.floorz;
        map.sectors[size_t(door)].ceilingz = c.ceilingz;
        start(map);
        // Level with the middle of the opening the door leaves when it opens.
        const int32_t z = c.floorz == 0 ? -128 : c.floorz + 128;
        view(c.x, 0, z, 0, int16_t(room));
        auto d = drawn();
        EXPECT_TRUE(queued(room));
        EXPECT_FALSE(queued(door));
        EXPECT_FALSE(queued(behind));
        EXPECT_EQ(count(d, "floor " + std::to_string(behind)), 0);
        EXPECT_EQ(count(d, "ceil " + std::to_string(behind)), 0);
        EXPECT_EQ(rec.queries, 0);
        // The door opened 256 units from where it shut.
        if (c.floorz == 0)
            sectors[door].ceilingz = -256;
        else
            sectors[door].floorz = c.floorz + 256;
        view(c.x, 0, z, 0, int16_t(room));
        d = drawn();
        EXPECT_TRUE(queued(door));
        EXPECT_TRUE(queued(behind));
        EXPECT_EQ(count(d, "floor " + std::to_string(behind)), 1);
        luster_shutdown();
    }
    r_pr_buckets = 0;
}

// A one-way wall of over-picture 560 in a doorway shut to zero height is no mirror; opened a little it
// is one.
TEST_F(LusterRoomsTest, AShutDoorwayIsNoMirror) {
    GenMap map = genmap_twoRooms();
    map.sectors[1].ceilingz = map.sectors[1].floorz = 0;
    map.walls[1].cstat = 0x20;
    map.walls[1].overpicnum = LUSTER_MIRROR_PICTURE;
    start(map);
    ASSERT_GE(lusterState.fboCount, 1);
    view(-1500, 0, -4000, 0, 0);
    EXPECT_EQ(rec.clipPlanes, 0);
    drawn();
    sectors[1].ceilingz = -256;
    view(-1500, 0, -4000, 0, 0);
    EXPECT_EQ(rec.clipPlanes, 1);
}

// The lower part of a wall between two parallaxed floors is the sky continuing: not drawn, but for the
// pick colours; with only one floor parallaxed it is drawn. So the upper part between two parallaxed
// ceilings. The far room's other plane (its ceiling for the lower part, its floor for the upper) is
// parallaxed where the part is drawn and plain where it is hidden: only the planes on the part's own side
// decide.
TEST_F(LusterRoomsTest, TwoParallaxedFloorsHideTheLowerPart) {
    const struct {
        bool ceilings; // the upper part between the ceilings, else the lower part between the floors
        uint16_t near, far, farOther;
        int16_t aim;
        int drawn;
    } cases[] = {{false, 1, 1, 0, 0, 0}, {false, 1, 1, 0, 2, 1}, {false, 1, 0, 0, 0, 1},
                 {false, 0, 1, 0, 0, 1}, {false, 0, 0, 0, 0, 1}, {false, 1, 0, 1, 0, 1},
                 {true, 1, 1, 0, 0, 0},  {true, 1, 1, 0, 2, 1},  {true, 1, 0, 1, 0, 1},
                 {true, 0, 1, 0, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ceilings << c.near << c.far << c.farOther << c.aim);
        GenMap map = genmap_twoRooms();
        if (c.ceilings) {
            map.sectors[1].ceilingz = -16384 + 2048; // a step down: the portal has an upper part
            map.sectors[0].ceilingstat = c.near;
            map.sectors[1].ceilingstat = c.far;
            map.sectors[1].floorstat = c.farOther;
        } else {
            map.sectors[1].floorz = -2048; // a step up: the portal has a lower part
            map.sectors[0].floorstat = c.near;
            map.sectors[1].floorstat = c.far;
            map.sectors[1].ceilingstat = c.farOther;
        }
        start(map);
        ASSERT_TRUE(lusterWalls[1]->parts & (c.ceilings ? 2 : 1));
        aimRequest = c.aim;
        view(-1500, 0, -4000, 0, 0);
        aimRequest = 0;
        EXPECT_EQ(count(drawn(), (c.ceilings ? "over 1" : "wall 1")), c.drawn);
        luster_shutdown();
    }
}

// A solid wall marked masked or one-way has no opening: its own quad is drawn (and picked) as a wall,
// never a second time as a masked wall.
TEST_F(LusterRoomsTest, ASolidWallMarkedMaskedIsDrawnOnce) {
    for (const uint16_t cstat : {uint16_t(0x10), uint16_t(0x20), uint16_t(0x30)}) {
        SCOPED_TRACE(cstat);
        GenMap map = genmap_twoRooms();
        int solid = -1;
        for (int w = map.sectors[0].wallptr; w < map.sectors[0].wallptr + map.sectors[0].wallnum; w++)
            if (map.walls[w].nextsector < 0) solid = w;
        ASSERT_GE(solid, 0);
        map.walls[solid].cstat = cstat;
        map.walls[solid].overpicnum = 1;
        start(map);
        for (const int aim : {0, 2}) {
            drawn();
            aimRequest = aim;
            luster_drawWallPlanes(0, int16_t(solid));
            aimRequest = 0;
            const auto d = drawn();
            EXPECT_EQ(count(d, "wall " + std::to_string(solid)), 1) << aim;
            EXPECT_EQ(count(d, "mask " + std::to_string(solid)), 0) << aim;
        }
        luster_shutdown();
    }
}

// Sector and wall numbers outside the map draw nothing.
TEST_F(LusterRoomsTest, PlanesOutsideTheMapDrawNothing) {
    start(genmap_twoRooms());
    drawn();
    for (const int aim : {0, 2}) {
        aimRequest = aim;
        for (const int s : {-1, int(numsectors), 4095})
            luster_drawSectorPlanes(int16_t(s), 0);
        for (const int w : {-1, int(numwalls), 16383})
            luster_drawWallPlanes(0, int16_t(w));
        luster_drawWallPlanes(-1, 0);
        luster_drawWallPlanes(numsectors, 0);
        aimRequest = 0;
    }
    EXPECT_TRUE(drawn().empty());
    // The map shrank since it was prepared: the records of the sector and walls past the new counts
    // are still there, and still not drawn.
    const int16_t sectorsBefore = numsectors, wallsBefore = numwalls;
    numsectors = 1;
    numwalls = sectors[0].wallnum;
    for (const int aim : {0, 2}) {
        aimRequest = aim;
        luster_drawSectorPlanes(1, 0);
        luster_drawWallPlanes(0, numwalls);
        aimRequest = 0;
    }
    numsectors = sectorsBefore, numwalls = wallsBefore;
    EXPECT_TRUE(drawn().empty());
}

// With buckets on: no query at all, and every plane drawn twice (batched, then directly).
TEST_F(LusterRoomsTest, BucketsDrawEveryPlaneTwiceWithoutQueries) {
    r_pr_buckets = 1;
    start(genmap_twoRooms());
    ASSERT_NE(lusterState.mapIndexMapping, nullptr);
    view(-1500, 0, -4000, 0, 0);
    const auto d = drawn();
    EXPECT_EQ(rec.queries, 0);
    EXPECT_EQ(count(d, "floor 0"), 1);
    EXPECT_EQ(count(d, "floor 1"), 1);
    EXPECT_EQ(count(d, "ceil 1"), 1);
    EXPECT_EQ(count(d, "wall 3"), 1);
    // The batched copies: every plane drawn directly also went through its bucket.
    int64_t indices = 0;
    for (const std::string& name : d) {
        if (name == "?") continue; // the sky
        const int n = std::stoi(name.substr(name.find(' ') + 1));
        const LusterPlane& p = name[0] == 'f'   ? lusterSectors[n]->floor
                               : name[0] == 'c' ? lusterSectors[n]->ceil
                               : name[0] == 'w' ? lusterWalls[n]->wall
                               : name[0] == 'o' ? lusterWalls[n]->over
                                                : lusterWalls[n]->mask;
        indices += p.indicescount ? p.indicescount : 6;
    }
    EXPECT_EQ(rec.bucketIndices, indices);
}

// A pick frame with buckets on draws each plane once, straight to GL where it carries its pick code, and
// nothing through the buckets, whose shared materials know no code: in the traversal (camera inside)
// and in the external view (camera above the ceilings) alike.
TEST_F(LusterRoomsTest, APickFrameWithBucketsDrawsEachPlaneOnceInItsCode) {
    r_pr_buckets = 1;
    start(genmap_twoRooms());
    ASSERT_NE(lusterState.mapIndexMapping, nullptr);
    for (const bool external : {false, true}) {
        SCOPED_TRACE(external);
        rec.bucketIndices = 0;
        drawn();
        aimRequest = 2;
        view(-1500, 0, external ? -20000 : -4000, 0, 0);
        aimRequest = 0;
        ASSERT_EQ(lusterScene.externalView, external);
        const auto d = drawn();
        EXPECT_EQ(rec.bucketIndices, 0);
        EXPECT_EQ(count(d, "floor 0"), 1);
        EXPECT_EQ(count(d, "floor 1"), 1);
        for (const std::string& name : d) {
            if (name != "?") {
                EXPECT_EQ(count(d, name), 1) << name;
            }
        }
    }
}

// The external view with buckets on draws through the buckets what it draws directly with them off
// (the same planes, so the same number of indices), and empties them before the frame ends.
TEST_F(LusterRoomsTest, TheExternalViewWithBucketsDrawsEveryPlane) {
    r_pr_buckets = 0;
    start(genmap_twoRooms());
    view(-1500, 0, -20000, 0, 0); // above the ceilings: the floors face the camera
    ASSERT_TRUE(lusterScene.externalView);
    const auto d = drawn();
    EXPECT_EQ(count(d, "floor 0"), 1);
    EXPECT_EQ(count(d, "floor 1"), 1);
    EXPECT_EQ(count(d, "ceil 0"), 0);
    int64_t indices = 0;
    for (const std::string& name : d) {
        if (name == "?") continue;
        const int n = std::stoi(name.substr(name.find(' ') + 1));
        const LusterPlane& p = name[0] == 'f'   ? lusterSectors[n]->floor
                               : name[0] == 'c' ? lusterSectors[n]->ceil
                               : name[0] == 'w' ? lusterWalls[n]->wall
                               : name[0] == 'o' ? lusterWalls[n]->over
                                                : lusterWalls[n]->mask;
        indices += p.indicescount ? p.indicescount : 6;
    }
    ASSERT_GT(indices, 0);
    luster_shutdown();

    r_pr_buckets = 1;
    start(genmap_twoRooms());
    ASSERT_NE(lusterState.mapIndexMapping, nullptr);
    rec.bucketIndices = 0;
    view(-1500, 0, -20000, 0, 0);
    ASSERT_TRUE(lusterScene.externalView);
    drawn();
    EXPECT_EQ(rec.bucketIndices, indices);
    r_pr_buckets = 0;
}

// A room-over-room ceiling reaches the room above through the bunch alone (no wall joins them), when
// the upper room's floor is in view, even with the upper room's ceiling out of view.
TEST_F(LusterRoomsTest, TheBunchLeadsToTheRoomAbove) {
    start(genmap_stackedRooms());
    view(0, 0, -2000, 0, 0, 400 << 16); // looking up (a horizon below the middle)
    EXPECT_EQ(count(drawn(), "ceil 1"), 1);
    // Looking down, the upper floor is out of view: the upper room is not reached.
    view(0, 0, -2000, 0, 0, -200 << 16);
    EXPECT_EQ(count(drawn(), "ceil 1"), 0);
    // Just below the link looking down: the link (the upper room's floor) shows ahead, the upper room's
    // ceiling is out of view; the room is reached by its floor.
    view(0, 0, -16268, 0, 0, -50 << 16);
    EXPECT_EQ(count(drawn(), "ceil 1"), 1);
    luster_shutdown();

    // The same with the upper room as sector 0, the first of its bunch's floors.
    GenMap map;
    genmap_addSector(map, {{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}}, -16384, -32768);
    genmap_addSector(map, {{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}}, 0, -16384);
    ASSERT_GT(genmap_stackSectors(map, 1, 0, 0), 0);
    start(map);
    view(0, 0, -2000, 0, 1, 400 << 16);
    EXPECT_EQ(count(drawn(), "ceil 0"), 1);
}

// A room-over-room floor reaches the room below through the bunch alone, when the lower room's ceiling is
// in view: from high in the upper room looking down the lower room's floor is drawn; looking up (the
// floor's nearest edge 43 degrees down, the view's lowest row 14 degrees down) it is not reached.
TEST_F(LusterRoomsTest, TheBunchLeadsToTheRoomBelow) {
    start(genmap_stackedRooms()); // sector 0 below, sector 1 above
    view(0, 0, -32000, 0, 1, -200 << 16);
    EXPECT_EQ(count(drawn(), "floor 0"), 1);
    view(0, 0, -32000, 0, 1, 400 << 16);
    EXPECT_EQ(count(drawn(), "floor 0"), 0);
    // Just above the link looking up: the link (the lower room's ceiling) shows ahead, the lower room's
    // floor is out of view; the room is reached by its ceiling.
    view(0, 0, -16500, 0, 1, 250 << 16);
    EXPECT_EQ(count(drawn(), "floor 0"), 1);
    luster_shutdown();

    // The same with the lower room as sector 1, numbered after the room above.
    GenMap map;
    genmap_addSector(map, {{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}}, -16384, -32768);
    genmap_addSector(map, {{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}}, 0, -16384);
    ASSERT_GT(genmap_stackSectors(map, 1, 0, 0), 0);
    start(map);
    view(0, 0, -32000, 0, 0, -200 << 16);
    EXPECT_EQ(count(drawn(), "floor 1"), 1);
    luster_shutdown();

    // Three storeys: the middle one's floor joins bunch 0 (the room below), its ceiling bunch 1 (the room
    // above), and no wall links them; looking down from the middle reaches the room below.
    GenMap three;
    genmap_addSector(three, {{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}}, 0, -16384);
    genmap_addSector(three, {{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}}, -16384, -32768);
    genmap_addSector(three, {{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}}, -32768, -49152);
    ASSERT_GT(genmap_stackSectors(three, 0, 1, 0), 0);
    ASSERT_GT(genmap_stackSectors(three, 1, 2, 1), 0);
    for (GenWall& w : three.walls) // no wall links: the bunches alone join the storeys
        w.cstat &= uint16_t(~0xC00);
    // The planes outside a bunch pan by other values, so that a bunch read from the wrong plane's
    // panning leads nowhere.
    three.sectors[0].floorxpanning = 9;
    three.sectors[2].ceilingxpanning = 9;
    start(three);
    view(0, 0, -32000, 0, 1, -200 << 16);
    EXPECT_EQ(count(drawn(), "floor 0"), 1);
    // And looking up from low in the middle storey reaches the room above through the ceiling's bunch.
    view(0, 0, -17000, 0, 1, 400 << 16);
    EXPECT_EQ(count(drawn(), "ceil 2"), 1);
}

// The camera outside every sector: the sector the caller passed is kept and "got sector -1 after
// update!" logged at verbosity 2; with no sector passed that is the external view, which draws every
// sector; a sector passed is drawn from as usual.
TEST_F(LusterRoomsTest, OutsideTheMapKeepsTheSectorPassed) {
    start(genmap_twoRooms());
    r_pr_verbosity = 2;
    view(-50000, 0, -4000, 0, -1);
    EXPECT_TRUE(log.contains("got sector -1 after update!"));
    EXPECT_TRUE(lusterScene.externalView);
    auto d = drawn();
    EXPECT_EQ(rec.queries, 0);
    EXPECT_EQ(count(d, "floor 0"), 1);
    EXPECT_EQ(count(d, "floor 1"), 1);
    for (int w = 0; w < numwalls; w++)
        if (lusterWalls[w]->parts & 1) {
            EXPECT_EQ(count(d, "wall " + std::to_string(w)), 1) << w;
        }
    log.clear();
    view(-50000, 0, -4000, 0, 1);
    EXPECT_TRUE(log.contains("got sector -1 after update!"));
    EXPECT_FALSE(lusterScene.externalView);
    d = drawn();
    EXPECT_EQ(count(d, "floor 1"), 1);
    EXPECT_EQ(count(d, "floor 0"), 0); // behind sector 1's far side, never reached
    r_pr_verbosity = 1;
    log.clear();
    view(-50000, 0, -4000, 0, -1);
    EXPECT_FALSE(log.contains("got sector"));
    drawn();
    // A camera found in another sector than the one passed is drawn from there, silently.
    r_pr_verbosity = 2;
    view(1000, 0, -4000, 1024, 0);
    EXPECT_FALSE(log.contains("got sector"));
    d = drawn();
    EXPECT_EQ(count(d, "floor 1"), 1);
    // The same when the camera is in the first sector: looking away from the opening, only its own
    // room is drawn.
    view(-1500, 0, -4000, 1024, 1);
    EXPECT_FALSE(log.contains("got sector"));
    d = drawn();
    EXPECT_EQ(count(d, "floor 0"), 1);
    EXPECT_EQ(count(d, "floor 1"), 0);
}

// The camera's sector comes from the search among the neighbours of the sector passed; the scan by
// sector number is only its fallback. Beside the opening of two rooms, passed the eastern room, the
// camera is found in the western room (sector 0), not in the unconnected upper storey laid over it
// (sector 2), which the scan outward from sector 1 would meet first and whose heights the camera is
// outside of.
TEST_F(LusterRoomsTest, TheNeighbourSearchFindsTheCameraBeforeTheScanByNumber) {
    GenMap map = genmap_twoRooms();
    genmap_addSector(map, {{0, -1024}, {0, 1024}, {-2048, 1024}, {-2048, -1024}}, -16384, -32768);
    start(map);
    ASSERT_EQ(numsectors, 3);
    view(-100, 0, -4000, 0, 1);
    EXPECT_FALSE(lusterScene.externalView);
    const auto d = drawn();
    EXPECT_EQ(count(d, "floor 0"), 1);
    EXPECT_EQ(count(d, "floor 2"), 0);
}

// Outside every sector with a sector number past the map passed, at any height, the view is the
// external one.
TEST_F(LusterRoomsTest, OutsideTheMapWithASectorPastItIsTheExternalView) {
    start(genmap_twoRooms());
    for (const int32_t z : {-4000, 0, 4000}) {
        view(-50000, 0, z, 0, int16_t(numsectors));
        EXPECT_TRUE(lusterScene.externalView) << z;
        drawn();
    }
}

// Above the ceiling or below the floor of its sector, the camera sees the external view too; inside it
// does not.
TEST_F(LusterRoomsTest, OutsideTheHeightsIsTheExternalView) {
    start(genmap_twoRooms());
    const struct {
        int32_t z;
        bool external;
    } cases[] = {{-4000, false}, {-20000, true}, {100, true}, {0, false}, {-16384, false}};
    for (const auto& c : cases) {
        view(-1500, 0, c.z, 0, 0);
        EXPECT_EQ(lusterScene.externalView, c.external) << c.z;
        const auto d = drawn();
        if (c.external) {
            // Every sector, of which the planes that face the camera.
            EXPECT_EQ(count(d, c.z < 0 ? "floor 1" : "ceil 1"), 1) << c.z;
            EXPECT_EQ(count(d, c.z < 0 ? "ceil 1" : "floor 1"), 0) << c.z;
            EXPECT_EQ(rec.queries, 0);
        }
    }
}

// A parallaxed ceiling is the sky of the normal view; outside the sector's heights (the external view)
// no sky is drawn at all.
TEST_F(LusterRoomsTest, TheExternalViewHasNoSky) {
    start(twoRoomsUnderSky(1));
    const struct {
        int32_t z;
        bool external;
    } cases[] = {{-4000, false}, {-20000, true}, {100, true}};
    for (const auto& c : cases) {
        view(-1500, 0, c.z, 0, 0);
        ASSERT_EQ(lusterScene.externalView, c.external) << c.z;
        // The sky's panels are drawn from the stream buffer, no plane of the map.
        EXPECT_EQ(count(drawn(), "?") > 0, !c.external) << c.z;
    }
}

// The pick colours go on in the first frame of aimRequest 2, stay through frames of 1, and go off at 0.
// With batching on, a frame of aimRequest 1 draws the planes a second time straight to GL after the
// buckets: the pick colours hold through that step as well.
TEST_F(LusterRoomsTest, PickOverrideFollowsTheAim) {
    for (const int buckets : {0, 1}) {
        SCOPED_TRACE(buckets);
        r_pr_buckets = buckets;
        start(genmap_twoRooms());
        const uint32_t normal = lusterState.overrideBits;
        const struct {
            int16_t aim;
            uint32_t bits;
        } frames[] = {{1, normal}, {0, normal}, {2, 0x180}, {1, 0x180}, {2, 0x180}, {0, normal}, {1, normal}};
        for (const auto& f : frames) {
            aimRequest = f.aim;
            view(-1500, 0, -4000, 0, 0);
            EXPECT_EQ(lusterState.overrideBits, f.bits) << f.aim;
        }
        aimRequest = 0;
        luster_shutdown();
    }
}

// Eight shadow-casting spot lights seen in the last frame and five shadow maps: one frame draws the
// maps of the first five by slot, each once, and the other three keep no map.
TEST_F(LusterRoomsTest, AFrameDrawsEachShadowMapOnce) {
    r_pr_lighting = 1;
    r_pr_maxlightpriority = 6;
    r_pr_shadows = 1;
    r_pr_shadowcount = 5;
    start(genmap_twoRooms());
    for (int i = 0; i < 8; i++) {
        light l = {};
        l.sector = 0;
        l.x = -1900 + 200 * i;
        l.z = -4000;
        l.range = 8192;
        l.horiz = 100;
        l.radius = 128;
        l.faderadius = 64;
        l.publicFlags = LIGHT_PUBLIC_SHADOW;
        ASSERT_EQ(luster_insertLight(l), i);
        lusterLights[i].flags |= LIGHT_IN_VIEW;
    }
    static std::vector<GLuint> binds;
    binds.clear();
    static void (*bindBefore)(GLenum, GLuint);
    bindBefore = gl.bindFramebuffer;
    gl.bindFramebuffer = [](GLenum target, GLuint framebuffer) {
        binds.push_back(framebuffer);
        bindBefore(target, framebuffer);
    };
    view(-1500, 0, -4000, 0, 0);
    std::vector<GLuint> expected;
    for (int j = 1; j <= 5; j++) {
        expected.push_back(lusterState.fbos[j].framebuffer);
        expected.push_back(0);
    }
    EXPECT_EQ(binds, expected);
    const int rtindex[8] = {1, 2, 3, 4, 5, -1, -1, -1};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(lusterLights[i].rtindex, rtindex[i]) << i;
}

// While picking, each plane carries its pick colour while drawn and gets its own colour back.
TEST_F(LusterRoomsTest, PickColoursAreRestored) {
    start(genmap_twoRooms());
    uint8_t* colour = luster_planeColour(&lusterSectors[1]->floor);
    const uint8_t before[4] = {colour[0], colour[1], colour[2], colour[3]};
    static uint8_t seen[4];
    static uint8_t* watched;
    static const void* floorBuffer;
    watched = colour;
    floorBuffer = reinterpret_cast<const void*>(intptr_t(lusterSectors[1]->floor.mapOffset) * 24);
    gl.drawArrays = [](GLenum, GLint, GLsizei) {
        if (rec.pointer == floorBuffer) memcpy(seen, watched, 4);
    };
    gl.drawElements = [](GLenum, GLsizei, GLenum, const void*) {
        if (rec.pointer == floorBuffer) memcpy(seen, watched, 4);
    };
    aimRequest = 2;
    luster_drawSectorPlanes(1, 0);
    aimRequest = 0;
    const uint8_t expected[4] = {LUSTER_PICK_FLOOR, 1, 0, 255};
    EXPECT_EQ(memcmp(seen, expected, 4), 0);
    EXPECT_EQ(memcmp(colour, before, 4), 0);
}

// The view's visibility as the engine scaled it for the render mode (drawrooms sets it before the
// scene) becomes the one the fog and the materials read, every frame.
TEST_F(LusterRoomsTest, TheViewsScaledVisibilityIsTakenEachFrame) {
    start(genmap_twoRooms());
    for (int32_t scaled : {16384, 512, 0}) {
        viewGlobalVisibility = scaled;
        view(-1500, 0, -4000, 0, 0);
        EXPECT_EQ(viewVisibilityFactor, scaled);
        EXPECT_FLOAT_EQ(prismVisibility, float(scaled) * 0.0000768f);
    }
}

// A level horizon is no pitch; a sky whose angle factor is 0 stays level whatever the pitch.
TEST_F(LusterRoomsTest, HorizonAndSkyPitch) {
    EXPECT_FLOAT_EQ(luster_horizonAngle(6553600), 0.0f);
    EXPECT_NEAR(luster_horizonAngle(228 << 16), -45.0f, 1e-4);
    EXPECT_NEAR(luster_horizonAngle(-28 << 16), 45.0f, 1e-4);
    start(genmap_twoRooms());
    view(-1500, 0, -4000, 0, 0);
    float level[16];
    memcpy(level, lusterScene.rootModelview, sizeof level);
    lusterRooms.artSkyAngleFactor = 0;
    lusterRooms.skyTile = 2; // no pixels: an ART sky
    view(-1500, 0, -4000, 0, 0, 300 << 16);
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(lusterScene.rootSkyModelview[i], level[i], 1e-6) << i;
    EXPECT_GT(std::fabs(lusterScene.rootModelview[9] - level[9]), 1e-4);
}

// A wall seen exactly edge-on faces the camera: with the camera on the line through it beyond its end
// (both ends in one direction) and with the camera on the wall itself (its ends half a turn apart).
TEST_F(LusterRoomsTest, AnEdgeOnWallFacesTheCamera) {
    GenMap map;
    genmap_addSector(map, {{0, 0}, {4096, 0}, {4096, 2048}, {2048, 2048}, {2048, 4096}, {0, 4096}});
    start(map);
    const int edgeOn = genmap_findWall(map, 4096, 2048, 2048, 2048) >= 0
                           ? genmap_findWall(map, 4096, 2048, 2048, 2048)
                           : genmap_findWall(map, 2048, 2048, 4096, 2048);
    ASSERT_GE(edgeOn, 0);
    const struct {
        int32_t x;
        int angle;
    } poses[] = {{1000, 1024}, {1000, 1536}, {3000, 1536}, {3000, 1024}};
    for (const auto& pose : poses) {
        SCOPED_TRACE(pose.x);
        SCOPED_TRACE(pose.angle);
        view(pose.x, 2048, -4000, pose.angle, 0);
        EXPECT_EQ(count(drawn(), "wall " + std::to_string(edgeOn)), 1);
    }
}

// The portal may be the first wall of its sector: every wall of the sector is looked at.
TEST_F(LusterRoomsTest, APortalThatIsTheFirstWall) {
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        GenMap map;
        std::vector<GenPoint> a = {{0, -1024}, {0, 1024}, {-2048, 1024}, {-2048, -1024}};
        std::vector<GenPoint> b = {{0, 1024}, {0, -1024}, {2048, -1024}, {2048, 1024}};
        if (reversed) a = {{0, 1024}, {0, -1024}, {-2048, -1024}, {-2048, 1024}};
        if (reversed) b = {{0, -1024}, {0, 1024}, {2048, 1024}, {2048, -1024}};
        genmap_addSector(map, a);
        genmap_addSector(map, b);
        ASSERT_EQ(genmap_joinSectors(map, 0, 1), 1);
        if (map.walls[0].nextsector != 1) continue; // this winding put the shared wall elsewhere
        start(map);
        view(-1500, 0, -4000, 0, 0);
        EXPECT_EQ(count(drawn(), "floor 1"), 1);
        return;
    }
    FAIL() << "no winding made the shared wall the first";
}

// The sky found in a traversal: its tile, shade and palette, and how far an ART sky turns with the
// view by its horizon fraction; of a sector's two parallaxed planes, the floor's.
TEST_F(LusterRoomsTest, TheFirstParallaxedPlaneIsTheSky) {
    GenMap map = twoRoomsUnderSky(9);
    map.sectors[1].ceilingshade = 5;
    map.sectors[1].ceilingpal = 3;
    start(map);
    const struct {
        int32_t horizfrac;
        float factor;
    } cases[] = {{0, 0.0f}, {65536, 1.0f}, {32768, 1.0f / 4.3027f}};
    for (const auto& c : cases) {
        parallaxSkyFindOrAdd(9)->horizfrac = c.horizfrac;
        view(-1500, 0, -4000, 0, 0);
        EXPECT_EQ(lusterRooms.skyFound, 1);
        EXPECT_EQ(lusterRooms.skyTile, 9);
        EXPECT_EQ(lusterRooms.skyShade, 5);
        EXPECT_EQ(lusterRooms.skyPalette, 3);
        EXPECT_FLOAT_EQ(lusterRooms.artSkyAngleFactor, c.factor) << c.horizfrac;
        drawn();
    }
    luster_shutdown();
    // A sector whose floor and ceiling are both parallaxed, each with a tile, shade and palette of its
    // own: the floor is met first, and the sky is the floor's.
    map.sectors[1].floorstat = 1;
    map.sectors[1].floorpicnum = 11;
    map.sectors[1].floorshade = 7;
    map.sectors[1].floorpal = 4;
    start(map);
    view(-1500, 0, -4000, 0, 0);
    EXPECT_EQ(lusterRooms.skyTile, 11);
    EXPECT_EQ(lusterRooms.skyShade, 7);
    EXPECT_EQ(lusterRooms.skyPalette, 4);
}

// Whether colour writes were on at each draw, in the order of rec.drawn.
std::vector<bool> colourAtDraw;
bool colourOn = true;
void (*drawArraysBefore)(GLenum, GLint, GLsizei);
void (*drawElementsBefore)(GLenum, GLsizei, GLenum, const void*);
void recordColourWrites() {
    colourAtDraw.clear();
    colourOn = true;
    drawArraysBefore = gl.drawArrays;
    drawElementsBefore = gl.drawElements;
    gl.colorMask = [](GLboolean r, GLboolean, GLboolean, GLboolean) { colourOn = r; };
    gl.drawArrays = [](GLenum mode, GLint first, GLsizei n) {
        drawArraysBefore(mode, first, n);
        colourAtDraw.push_back(colourOn);
    };
    gl.drawElements = [](GLenum mode, GLsizei n, GLenum type, const void* indices) {
        drawElementsBefore(mode, n, type, indices);
        if (type != GL_UNSIGNED_INT) colourAtDraw.push_back(colourOn);
    };
}

// A parallaxed ceiling shows the sky behind it, but hides what lies beyond it as the sky of the other
// renderers does: it is drawn once with its depth alone, with or without buckets, while the sector's
// other planes are drawn in colour. Picking draws it in its pick colour.
TEST_F(LusterRoomsTest, AParallaxedPlaneIsDrawnForItsDepthAlone) {
    GenMap map = twoRoomsUnderSky();
    map.sectors[0].floorstat = 1;
    start(map);
    recordColourWrites();
    for (const int buckets : {0, 1}) {
        r_pr_buckets = buckets;
        colourAtDraw.clear();
        view(-1500, 0, -4000, 0, 0);
        const std::vector<std::string> d = drawn();
        ASSERT_EQ(d.size(), colourAtDraw.size());
        int skyDepth = 0;
        for (size_t i = 0; i < d.size(); i++) {
            const bool sky = d[i] == "ceil 1" || d[i] == "floor 0";
            // The sky's own quads, and the openings drawn for the occlusion queries without colour.
            if (d[i] == "?" || d[i].compare(0, 4, "mask") == 0) continue;
            if (sky && !colourAtDraw[i]) skyDepth++;
            EXPECT_EQ(colourAtDraw[i], !sky) << d[i] << " buckets " << buckets;
        }
        // With buckets on, every plane is drawn again straight away after the buckets.
        EXPECT_EQ(skyDepth, buckets ? 4 : 2) << buckets;
        EXPECT_TRUE(colourOn);
    }
    r_pr_buckets = 0;
    aimRequest = 2;
    colourAtDraw.clear();
    view(-1500, 0, -4000, 0, 0);
    const std::vector<std::string> d = drawn();
    ASSERT_EQ(d.size(), colourAtDraw.size());
    for (size_t i = 0; i < d.size(); i++)
        if (d[i].compare(0, 4, "mask") != 0) {
            EXPECT_TRUE(colourAtDraw[i]) << d[i];
        }
    EXPECT_EQ(count(d, "ceil 1"), 1);
    aimRequest = 0;
}

// Where there is no sky a parallaxed plane stays see-through: in the external view (the camera outside
// every sector) and in a shadow map's pass (a stack entry without mirror plane), where the light passes.
// A mirror's pass draws its depth as the main view does.
TEST_F(LusterRoomsTest, NoSkyNoParallaxedPlane) {
    start(twoRoomsUnderSky());
    view(-1500, 0, -4000, 0, 0);
    EXPECT_EQ(count(drawn(), "ceil 1"), 1);
    view(-1500, 0, 200000, 0, 0); // below the floors: the ceilings face the camera
    ASSERT_TRUE(lusterScene.externalView);
    const std::vector<std::string> d = drawn();
    EXPECT_EQ(count(d, "ceil 1"), 0);
    EXPECT_EQ(count(d, "ceil 0"), 1);
    lusterScene.externalView = false;
    viewPosX = -1500, viewPosY = 0, viewPosZ = -4000;
    LusterPlane mirror = {};
    for (const int depth : {1, int(LUSTER_MIRROR_STACK)})
        for (LusterPlane* plane : {static_cast<LusterPlane*>(nullptr), &mirror}) {
            lusterMirrorStack[depth - 1].plane = plane;
            lusterDepth = depth;
            luster_drawSectorPlanes(1, 0);
            lusterDepth = 0;
            lusterMirrorStack[depth - 1].plane = nullptr;
            EXPECT_EQ(count(drawn(), "ceil 1"), plane ? 1 : 0) << depth;
        }
}

// A room-over-room plane is the way through, parallaxed or not: nothing is drawn in its place.
TEST_F(LusterRoomsTest, ABunchPlaneStaysOpen) {
    GenMap map = genmap_stackedRooms();
    map.sectors[0].ceilingstat = uint16_t(map.sectors[0].ceilingstat | 1);
    start(map);
    view(0, 0, -2000, 0, 0, 400 << 16); // in the lower room, looking up
    std::vector<std::string> d = drawn();
    EXPECT_EQ(count(d, "ceil 0"), 0);
    EXPECT_EQ(count(d, "ceil 1"), 1);
    view(0, 0, -18000, 0, 1, -200 << 16); // in the upper room, looking down
    d = drawn();
    EXPECT_EQ(count(d, "floor 1"), 0);
    EXPECT_EQ(count(d, "floor 0"), 1);
}

} // namespace

namespace {

class LusterMaskedTest : public LusterRoomsTest {
protected:
    // The two rooms with wall 1 a one-way mirror, started without shadow maps: the one frame buffer
    // there is then serves the mirror.
    void startMirrorRooms() {
        GenMap map = genmap_twoRooms();
        map.walls[1].cstat = 0x20;
        map.walls[1].overpicnum = LUSTER_MIRROR_PICTURE;
        const int32_t savedShadowCount = r_pr_shadowcount;
        r_pr_shadowcount = 0;
        start(map);
        r_pr_shadowcount = savedShadowCount;
    }
};

// A translucent floor and a masked ceiling: the sector is queued once, and the masked pass draws both.
// A second masked pass draws nothing.
TEST_F(LusterMaskedTest, TranslucentFloorAndMaskedCeilingQueuedOnce) {
    GenMap map = genmap_twoRooms();
    map.sectors[1].floorstat = 0x80;
    map.sectors[1].ceilingstat = 0x100;
    start(map);
    view(-1500, 0, -4000, 0, 0);
    auto d = drawn();
    EXPECT_EQ(count(d, "floor 1"), 0);
    EXPECT_EQ(count(d, "ceil 1"), 0);
    ASSERT_NE(lusterRooms.maskedSectorCount, nullptr);
    EXPECT_EQ(*lusterRooms.maskedSectorCount, 1);
    EXPECT_EQ(lusterRooms.maskedSectors[0], 1);
    luster_drawMaskedSectors();
    d = drawn();
    EXPECT_EQ(count(d, "floor 1"), 1);
    EXPECT_EQ(count(d, "ceil 1"), 1);
    EXPECT_EQ(lusterRooms.maskedSectorCount, nullptr);
    EXPECT_EQ(lusterRooms.maskedSectors, nullptr);
    luster_drawMaskedSectors();
    EXPECT_TRUE(drawn().empty());
}

// Two sectors with masked floors in a row beyond the camera's room: both are queued, in the order the
// traversal reaches them, and the masked pass draws both, the later queued first.
TEST_F(LusterMaskedTest, TwoQueuedMaskedFloorsAreBothDrawn) {
    for (const uint16_t stat : {uint16_t(0x80), uint16_t(0x100)}) {
        SCOPED_TRACE(stat);
        GenMap map = genmap_grid(3, 2048, 3);
        map.sectors[1].floorstat = stat;
        map.sectors[2].floorstat = stat;
        start(map);
        view(300, 1024, -4000, 0, 0);
        auto d = drawn();
        EXPECT_EQ(count(d, "floor 0"), 1);
        EXPECT_EQ(count(d, "floor 1"), 0);
        EXPECT_EQ(count(d, "floor 2"), 0);
        ASSERT_NE(lusterRooms.maskedSectorCount, nullptr);
        ASSERT_EQ(*lusterRooms.maskedSectorCount, 2);
        EXPECT_EQ(lusterRooms.maskedSectors[0], 1);
        EXPECT_EQ(lusterRooms.maskedSectors[1], 2);
        luster_drawMaskedSectors();
        d = drawn();
        const auto first = std::find(d.begin(), d.end(), "floor 2");
        const auto second = std::find(d.begin(), d.end(), "floor 1");
        ASSERT_NE(first, d.end());
        ASSERT_NE(second, d.end());
        EXPECT_LT(first - d.begin(), second - d.begin());
        EXPECT_EQ(count(d, "floor 1"), 1);
        EXPECT_EQ(count(d, "floor 2"), 1);
    }
}

// A one-way wall drawn masked as well (both bits) is drawn once, solid, in the traversal, and is not
// handed to the masked pass; a plain masked wall is handed over and drawn there (in the traversal its
// opening is drawn only for the occlusion query).
TEST_F(LusterMaskedTest, AOneWayWallWithTheMaskedBitIsDrawnOnce) {
    const struct {
        uint16_t cstat;
        int inTraversal, handedOver;
    } cases[] = {{0x10 | 0x20, 1, 0}, {0x20, 1, 0}, {0x10, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cstat);
        GenMap map = genmap_twoRooms();
        map.walls[1].cstat = c.cstat;
        map.walls[1].overpicnum = 1;
        start(map);
        view(-1500, 0, -4000, 0, 0);
        EXPECT_EQ(count(drawn(), "mask 1"), c.inTraversal);
        EXPECT_EQ(maskedWallCount, c.handedOver);
        for (int i = 0; i < maskedWallCount; i++)
            luster_drawMaskedWall(i);
        EXPECT_EQ(count(drawn(), "mask 1"), c.handedOver);
    }
}

// A translucent floor above the camera is neither drawn nor queued.
// A nested pass (here as a shadow map runs one, at depth 1) queues into a queue of its own: the main
// view's queue, still waiting for the engine's masked pass, is the same queue afterwards, holding the
// same sector, and nothing of either is lost.
TEST_F(LusterMaskedTest, ANestedPassGivesTheOuterQueueBack) {
    GenMap map = genmap_twoRooms();
    map.sectors[1].floorstat = 0x80;
    start(map);
    view(-1500, 0, -4000, 0, 0);
    int16_t* const queue = lusterRooms.maskedSectors;
    ASSERT_NE(lusterRooms.maskedSectorCount, nullptr);
    ASSERT_EQ(*lusterRooms.maskedSectorCount, 1);
    lusterMirrorStack[0] = {nullptr, 0, -1};
    lusterDepth = 1;
    luster_traverseRooms(0);
    lusterDepth = 0;
    EXPECT_EQ(lusterRooms.maskedSectors, queue);
    ASSERT_NE(lusterRooms.maskedSectorCount, nullptr);
    EXPECT_EQ(*lusterRooms.maskedSectorCount, 1);
    drawn();
    luster_drawMaskedSectors();
    EXPECT_EQ(count(drawn(), "floor 1"), 1);
    EXPECT_EQ(lusterRooms.maskedSectors, nullptr);
}

TEST_F(LusterMaskedTest, TranslucentFloorSeenFromBelow) {
    GenMap map = genmap_stackedRooms();
    map.sectors[1].floorstat = uint16_t(map.sectors[1].floorstat | 0x80);
    start(map);
    view(0, 0, -2000, 0, 0, 400 << 16);
    EXPECT_EQ(count(drawn(), "floor 1"), 0);
    luster_drawSectorPlanes(1, 0);
    ASSERT_NE(lusterRooms.maskedSectorCount, nullptr);
    EXPECT_EQ(*lusterRooms.maskedSectorCount, 0);
    luster_drawMaskedSectors();
    EXPECT_EQ(count(drawn(), "floor 1"), 0);
}

// Masked floors and ceilings are blended with plain alpha, whatever the last sprite or masked wall
// left: after an additive masked wall, the masked pass sets SRC_ALPHA, ONE_MINUS_SRC_ALPHA first.
TEST_F(LusterMaskedTest, MaskedSectorsBlendWithAlphaAfterAnAdditiveWall) {
    GenMap map = genmap_twoRooms();
    map.sectors[1].floorstat = 0x80;
    map.walls[1].cstat = 0x10 | 0x80;
    map.walls[1].overpicnum = 1;
    start(map);
    glBlendModes[7][0] = {0.5f, GLBLEND_ONE, GLBLEND_ONE, 0, 0};
    wallBlend[1] = 7;
    view(-1500, 0, -4000, 0, 0);
    drawn();
    ASSERT_EQ(maskedWallCount, 1);
    rec.blends.clear();
    luster_drawMaskedWall(0);
    ASSERT_EQ(rec.blends.size(), 2u);
    EXPECT_EQ(rec.blends[0], std::make_pair(GLenum(GL_ONE), GLenum(GL_ONE)));
    // and puts the plain alpha blend back after it
    EXPECT_EQ(rec.blends[1], std::make_pair(GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA)));
    EXPECT_EQ(count(drawn(), "mask 1"), 1);
    luster_drawMaskedSectors();
    ASSERT_EQ(rec.blends.size(), 3u);
    EXPECT_EQ(rec.blends[2], std::make_pair(GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA)));
    EXPECT_EQ(count(drawn(), "floor 1"), 1);
}

// The engine's masked pass hands every collected masked wall to the lit renderer: it counts its list
// down and passes the index it has just taken off, which must still be drawn. Both sides of a grated
// doorway are collected only from the side that faces the camera.
TEST_F(LusterMaskedTest, TheEngineMaskedPassDrawsTheMaskedWalls) {
    GenMap map = genmap_twoRooms();
    const int back = map.walls[1].nextwall;
    ASSERT_GE(back, 0);
    for (const int w : {1, back})
        map.walls[size_t(w)].cstat = 0x10, map.walls[size_t(w)].overpicnum = 1;
    start(map);
    luster_install();
    const struct {
        int32_t x;
        int angle;
        int16_t sector;
        int wall;
    } cases[] = {{-1500, 0, 0, 1}, {1500, 1024, 1, back}};
    for (const auto& c : cases) {
        view(c.x, 0, -4000, c.angle, c.sector);
        ASSERT_EQ(maskedWallCount, 1) << c.wall;
        EXPECT_EQ(maskedWallList[0], c.wall);
        drawn();
        drawmasked();
        const auto d = drawn();
        EXPECT_EQ(count(d, "mask " + std::to_string(c.wall)), 1) << c.wall;
        EXPECT_EQ(maskedWallCount, 0);
    }
    // Inside a mirror or shadow pass the traversal runs the masked pass itself.
    view(-1500, 0, -4000, 0, 0);
    drawmasked();
    drawn();
    lusterDepth = 1;
    lusterMirrorStack[0] = {nullptr, 0, -1};
    rec.queries = 0;
    luster_traverseRooms(0);
    lusterDepth = 0;
    // Besides the occlusion query's draw of the opening.
    EXPECT_EQ(count(drawn(), "mask 1"), 1 + rec.queries);
}

// A masked wall whose picture has no width or no height shows nothing: it is not queued.
TEST_F(LusterMaskedTest, AMaskedWallWithoutAPictureIsNotQueued) {
    tiles_setSize(3, 0, 32);
    tiles_setSize(4, 32, 0);
    for (const int16_t picture : {int16_t(3), int16_t(4), int16_t(1)}) {
        SCOPED_TRACE(picture);
        GenMap map = genmap_twoRooms();
        map.walls[1].cstat = 0x10;
        map.walls[1].overpicnum = picture;
        start(map);
        view(-1500, 0, -4000, 0, 0);
        EXPECT_EQ(maskedWallCount, picture == 1 ? 1 : 0);
        maskedWallCount = 0;
        luster_shutdown();
    }
}

// The blend of a masked wall: its blend definition's second variant with 0x200, the first without;
// plain alpha without 0x80.
TEST_F(LusterMaskedTest, MaskedWallBlendVariants) {
    GenMap map = genmap_twoRooms();
    map.walls[1].cstat = 0x10;
    map.walls[1].overpicnum = 1;
    start(map);
    glBlendModes[9][0] = {0.66f, GLBLEND_SRC_COLOR, GLBLEND_DST_ALPHA, 0, 0};
    glBlendModes[9][1] = {0.33f, GLBLEND_ONE_MINUS_DST_COLOR, GLBLEND_ZERO, 0, 0};
    wallBlend[1] = 9;
    view(-1500, 0, -4000, 0, 0);
    ASSERT_EQ(maskedWallCount, 1);
    const struct {
        uint16_t cstat;
        GLenum src, dst;
    } cases[] = {{0x10 | 0x80 | 0x200, GL_ONE_MINUS_DST_COLOR, GL_ZERO},
                 {0x10 | 0x80, GL_SRC_COLOR, GL_DST_ALPHA},
                 {0x10 | 0x200, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                 {0x10, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}};
    for (const auto& c : cases) {
        walls[1].cstat = c.cstat;
        rec.blends.clear();
        luster_drawMaskedWall(0);
        // A translucent wall puts the plain alpha blend back after it.
        const bool translucent = c.cstat & 0x80;
        ASSERT_EQ(rec.blends.size(), translucent ? 2u : 1u) << c.cstat;
        EXPECT_EQ(rec.blends[0], std::make_pair(c.src, c.dst)) << c.cstat;
        if (translucent) {
            EXPECT_EQ(rec.blends[1], std::make_pair(GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA)));
        }
    }
}

// A masked wall is fogged by its own shade and its sector's visibility, in the colour of the sector's fog
// palette (its floor palette only when it has none).
TEST_F(LusterMaskedTest, AMaskedWallTakesItsShadeAndItsSectorsFog) {
    GenMap map = genmap_twoRooms();
    map.walls[1].cstat = 0x10;
    map.walls[1].overpicnum = 1;
    start(map);
    view(-1500, 0, -4000, 0, 0);
    ASSERT_EQ(maskedWallCount, 1);
    const int s = sectorofwall(1);
    ASSERT_GE(s, 0);
    r_nofog = 0;
    float saved[2][4];
    memcpy(saved[0], fogColorTable[3], sizeof saved[0]);
    memcpy(saved[1], fogColorTable[5], sizeof saved[1]);
    const float fogThree[4] = {0.5f, 0.25f, 0.125f, 1}, fogFive[4] = {0.75f, 0.75f, 0.0f, 1};
    memcpy(fogColorTable[3], fogThree, sizeof fogThree);
    memcpy(fogColorTable[5], fogFive, sizeof fogFive);
    walls[1].shade = 12;
    sectors[s].visibility = 40;
    sectors[s].floorpal = 5;
    const int32_t savedVisibility = viewVisibilityFactor;
    viewVisibilityFactor = 512; // a view with distance fog
    const int16_t savedShades = shadeCount;
    shadeCount = 32;
    for (const uint8_t fogpal : {uint8_t(3), uint8_t(0)}) {
        SCOPED_TRACE(int(fogpal));
        sectors[s].fogpal = fogpal;
        const float* want = fogpal ? fogThree : fogFive;
        prism_applyFog(0, 40, fogpal ? fogpal : 5);
        const float unshaded[2] = {fogParams[0], fogParams[1]};
        prism_applyFog(12, 40, fogpal ? fogpal : 5);
        const float shaded[2] = {fogParams[0], fogParams[1]};
        ASSERT_NE(unshaded[1], shaded[1]); // the shade moves the fog
        prism_applyFog(0, 0, 0);
        luster_drawMaskedWall(0);
        for (int k = 0; k < 4; k++)
            EXPECT_FLOAT_EQ(currentFogColor[k], want[k]) << k;
        EXPECT_FLOAT_EQ(fogParams[0], shaded[0]);
        EXPECT_FLOAT_EQ(fogParams[1], shaded[1]);
    }
    memcpy(fogColorTable[3], saved[0], sizeof saved[0]);
    memcpy(fogColorTable[5], saved[1], sizeof saved[1]);
    viewVisibilityFactor = savedVisibility;
    shadeCount = savedShades;
}

// Picking an additive masked wall: its code is drawn with blending off, so it does not add to the code
// of what lies behind, and no blend function is set for it.
TEST_F(LusterMaskedTest, AnAdditiveMaskedWallIsPickedWithoutBlending) {
    GenMap map = genmap_twoRooms();
    map.walls[1].cstat = 0x10 | 0x80;
    map.walls[1].overpicnum = 1;
    start(map);
    glBlendModes[7][0] = {0.5f, GLBLEND_ONE, GLBLEND_ONE, 0, 0};
    wallBlend[1] = 7;
    aimRequest = 2;
    view(-1500, 0, -4000, 0, 0);
    ASSERT_EQ(maskedWallCount, 1);
    static bool blendOn;
    static std::vector<bool> blendAtDraw;
    blendOn = true;
    blendAtDraw.clear();
    gl.enable = [](GLenum cap) { blendOn |= cap == GL_BLEND; };
    gl.disable = [](GLenum cap) { blendOn &= cap != GL_BLEND; };
    gl.drawArrays = [](GLenum, GLint, GLsizei) { blendAtDraw.push_back(blendOn); };
    gl.drawElements = [](GLenum, GLsizei, GLenum, const void*) { blendAtDraw.push_back(blendOn); };
    glstate_resetCache();
    glstate_enable(GL_BLEND); // as the sprite before it left it
    rec.blends.clear();
    luster_drawMaskedWall(0);
    aimRequest = 0;
    EXPECT_TRUE(rec.blends.empty());
    ASSERT_EQ(blendAtDraw.size(), 1u);
    EXPECT_FALSE(blendAtDraw[0]);
}

// A one-way wall of over-picture 560 is a mirror in the main view: a reflected traversal into the
// screen-copy frame buffer under clip plane 0, then the mirror plane drawn. Inside a mirror or shadow
// pass it is an ordinary one-way wall.
TEST_F(LusterMaskedTest, OneWay560IsAMirrorOnlyAtDepth0) {
    startMirrorRooms();
    ASSERT_EQ(lusterState.fboCount, 1);
    view(-1500, 0, -4000, 0, 0);
    auto d = drawn();
    EXPECT_EQ(rec.clipPlanes, 1);
    EXPECT_GE(count(d, "mask 1"), 2);  // the one-way wall, then the mirror over it
    EXPECT_EQ(count(d, "floor 1"), 0); // a one-way wall is no portal
    EXPECT_EQ(count(d, "floor 0"), 2); // the room, and its reflection
    EXPECT_EQ(lusterDepth, 0);
    EXPECT_EQ(lusterCullFace, GLenum(GL_BACK));
    EXPECT_EQ(viewPosX, -1500);
    EXPECT_EQ(rec.stack.size(), 0u);

    rec.clipPlanes = 0;
    lusterDepth = 1;
    lusterMirrorStack[0] = {nullptr, 0, -1};
    luster_traverseRooms(0);
    lusterDepth = 0;
    EXPECT_EQ(rec.clipPlanes, 0);
    d = drawn();
    EXPECT_EQ(count(d, "mask 1"), 1);
    EXPECT_EQ(count(d, "floor 0"), 1);
}

// What the first reflected pass of a frame starts from: the camera, the view angle and the model-view
// matrix it reads at its start.
struct LusterMirrorPassSeen {
    bool seen = false;
    int32_t x = 0, y = 0, z = 0, angleQ16 = 0;
    float modelview[16] = {};
    float mainModelview[16] = {};
};
LusterMirrorPassSeen lusterMirrorSeen;

// A mirror whose wall runs along the y axis, and two whose walls run off the axes either way: the
// reflected pass sees from the camera's mirror image across the wall's line on the map, at the camera's
// height, looking along the view's mirrored direction; its model-view matrix shows the mirror image of
// every point where the main view shows the point itself. The expectations are plain plane geometry on
// the map (the foot of the perpendicular on the wall's line).
TEST_F(LusterMaskedTest, AMirrorReflectsTheCameraAndTheViewAcrossItsWall) {
    const struct {
        int32_t ax, bx; // the mirror wall runs from (ax, -1024) to (bx, 1024)
        int32_t camX, camY, camZ, angle;
    } rows[] = {
        {0, 0, -1500, 300, -4000, 0},     {0, 600, -1500, 300, -4000, 0},   {0, 600, -700, -600, -7000, 1950},
        {600, 0, -1200, -500, -2000, 90}, {600, 0, -400, 700, -9000, 2010},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "wall x " << row.ax << ".." << row.bx << ", camera " << row.camX
                                        << " " << row.camY << " angle " << row.angle);
        GenMap map;
        genmap_addSector(map, {{-2048, -1024}, {row.ax, -1024}, {row.bx, 1024}, {-2048, 1024}});
        genmap_addSector(map, {{row.ax, -1024}, {2048, -1024}, {2048, 1024}, {row.bx, 1024}});
        ASSERT_EQ(genmap_joinSectors(map, 0, 1), 1);
        ASSERT_EQ(map.walls[1].nextsector, 1);
        map.walls[1].cstat = 0x20;
        map.walls[1].overpicnum = LUSTER_MIRROR_PICTURE;
        const int32_t savedShadowCount = r_pr_shadowcount;
        r_pr_shadowcount = 0;
        start(map);
        r_pr_shadowcount = savedShadowCount;
        lusterMirrorSeen = {};
        gl.getFloatv = [](GLenum name, GLfloat* out) {
            memcpy(out, name == GL_PROJECTION_MATRIX ? lustergl::rec.projection : lustergl::rec.modelview,
                   64);
            if (name != GL_MODELVIEW_MATRIX) return;
            LusterMirrorPassSeen& seen = lusterMirrorSeen;
            if (lusterDepth == 0 && !seen.seen) memcpy(seen.mainModelview, out, 64);
            if (lusterDepth == 1 && !seen.seen) {
                seen.seen = true;
                seen.x = viewPosX, seen.y = viewPosY, seen.z = viewPosZ;
                seen.angleQ16 = lusterRooms.viewAngle;
                memcpy(seen.modelview, out, 64);
            }
        };
        luster_setViewAngle(row.angle << 16); // as the engine's view set-up leaves it
        view(row.camX, row.camY, row.camZ, row.angle, 0);
        luster_shutdown();
        const LusterMirrorPassSeen seen = lusterMirrorSeen;
        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(viewPosX, row.camX); // the camera of the main view is back
        EXPECT_EQ(viewPosY, row.camY);

        const double ax = row.ax, ay = -1024, dx = row.bx - row.ax, dy = 2048;
        const auto reflect = [&](double x, double y) {
            const double t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy);
            return std::array<double, 2>{2 * (ax + t * dx) - x, 2 * (ay + t * dy) - y};
        };
        const std::array<double, 2> image = reflect(row.camX, row.camY);
        EXPECT_NEAR(seen.x, image[0], 1.01);
        EXPECT_NEAR(seen.y, image[1], 1.01);
        EXPECT_NEAR(seen.z, row.camZ, 16.0);
        // The view's direction mirrored: twice the wall's angle less the view's (2048 units to a turn),
        // the wall's angle as the engine's table gives it (within 2 units).
        const double wallAngle = std::atan2(dy, dx) * 1024 / M_PI;
        const double mirrored = std::fmod(2 * wallAngle - row.angle + 4096.0, 2048.0);
        double off = std::fmod(std::fabs(seen.angleQ16 / 65536.0 - mirrored), 2048.0);
        off = std::min(off, 2048 - off);
        EXPECT_LT(off, 5.0) << seen.angleQ16 / 65536.0 << " against " << mirrored;

        // Points of the camera's room (map x, y, z), in the lit renderer's axes (y, -z / 16, -x).
        const auto eye = [](const float* m, double x, double y, double z) {
            const double p[3] = {y, -z / 16, -x};
            std::array<double, 3> out{};
            for (int r = 0; r < 3; r++)
                out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
            return out;
        };
        for (const auto& q :
             {std::array<double, 3>{-1000, 500, -3000}, {-200, -800, -9000}, {-1900, 900, -100}}) {
            SCOPED_TRACE(testing::Message() << "point " << q[0] << " " << q[1] << " " << q[2]);
            const std::array<double, 2> qi = reflect(q[0], q[1]);
            const std::array<double, 3> direct = eye(seen.mainModelview, q[0], q[1], q[2]);
            const std::array<double, 3> mirroredPoint = eye(seen.modelview, qi[0], qi[1], q[2]);
            for (int r = 0; r < 3; r++)
                EXPECT_NEAR(mirroredPoint[r], direct[r], 0.05 + 1e-4 * std::fabs(direct[r]))
                    << "eye axis " << r;
        }
    }
    installRecorder();
}

// More than 10 mirrors in view: the first 10 are drawn, the rest dropped with one log line per frame.
TEST_F(LusterMaskedTest, MirrorsBeyondTenAreDropped) {
    // A hall whose east side is 12 openings to 12 alcoves, every opening a mirror.
    GenMap map;
    std::vector<GenPoint> hall = {{-8192, -6144}};
    for (int k = 0; k <= 12; k++)
        hall.push_back({0, -6144 + 1024 * k});
    hall.push_back({-8192, 6144});
    genmap_addSector(map, hall);
    for (int k = 0; k < 12; k++) {
        const int32_t y = -6144 + 1024 * k;
        const int a = genmap_addSector(map, {{0, y}, {1024, y}, {1024, y + 1024}, {0, y + 1024}});
        ASSERT_EQ(genmap_joinSectors(map, 0, a), 1);
    }
    for (GenWall& w : map.walls)
        if (w.nextsector > 0) w.cstat = 0x20, w.overpicnum = LUSTER_MIRROR_PICTURE;
    start(map);
    view(-7000, 0, -4000, 0, 0);
    EXPECT_EQ(rec.clipPlanes, LUSTER_MIRRORS);
    EXPECT_EQ(log.count("more than 10 mirrors"), 1);
    view(-7000, 0, -4000, 0, 0);
    EXPECT_EQ(log.count("more than 10 mirrors"), 2);
}

// A view holds at most 8192 masked walls: the rest are not handed to the masked pass, with one log line
// per frame. A hall whose east side is 8,193 short masked walls that all open onto a room (the walls name
// the room without partner walls, as a damaged map may) shows one more than that at once.
TEST_F(LusterMaskedTest, MaskedWallsBeyondTheCapAreDroppedWithOneLogLinePerFrame) {
    constexpr int kEastWalls = 8193;
    constexpr int32_t kStep = 16, kHalf = kEastWalls * kStep / 2; // the east side spans y -65,544..65,544
    GenMap map;
    std::vector<GenPoint> hall = {{-80000, -kHalf}};
    for (int k = 0; k <= kEastWalls; k++)
        hall.push_back({0, -kHalf + kStep * k});
    hall.push_back({-80000, kHalf});
    genmap_addSector(map, hall);
    genmap_addSector(map, {{0, -1024}, {1024, -1024}, {1024, 1024}, {0, 1024}});
    for (int k = 1; k <= kEastWalls; k++) {
        GenWall& w = map.walls[size_t(k)];
        ASSERT_EQ(w.x, 0);
        w.nextsector = 1;
        w.cstat = 0x10;
        w.overpicnum = 1;
    }
    start(map);
    ASSERT_EQ(numwalls, kEastWalls + 3 + 4);
    view(-70000, 0, -4000, 0, 0);
    ASSERT_EQ(maskedWallCount, LUSTER_MASKED_WALLS);
    std::set<int16_t> listed(maskedWallList, maskedWallList + maskedWallCount);
    EXPECT_EQ(int(listed.size()), LUSTER_MASKED_WALLS);
    for (const int16_t w : listed) {
        EXPECT_GE(w, 1);
        EXPECT_LE(w, kEastWalls);
    }
    EXPECT_EQ(log.count("more than 8192 masked walls"), 1);
    view(-70000, 0, -4000, 0, 0);
    EXPECT_EQ(maskedWallCount, LUSTER_MASKED_WALLS);
    EXPECT_EQ(log.count("more than 8192 masked walls"), 2);
    // Seen from close by, fewer than the cap are in view: all are listed and nothing is logged.
    view(-200, 0, -4000, 0, 0);
    EXPECT_GT(maskedWallCount, 0);
    EXPECT_LT(maskedWallCount, LUSTER_MASKED_WALLS);
    EXPECT_EQ(log.count("more than 8192 masked walls"), 2);
}

// Two openings into the same room: both are queried; the first answer enters the room, and the second,
// whose room is entered already, is deleted unread.
TEST_F(LusterRoomsTest, ASecondOpeningIntoARoomEnteredIsDeletedUnread) {
    GenMap map;
    genmap_addSector(map, {{-2048, -1024}, {0, -1024}, {0, 0}, {0, 1024}, {-2048, 1024}});
    genmap_addSector(map, {{0, -1024}, {2048, -1024}, {2048, 1024}, {0, 1024}, {0, 0}});
    ASSERT_EQ(genmap_joinSectors(map, 0, 1), 2);
    start(map);
    view(-1500, 0, -4000, 0, 0);
    EXPECT_EQ(count(drawn(), "floor 1"), 1);
    EXPECT_EQ(rec.queries, 2);
    EXPECT_EQ(rec.queryReads, 1);
    EXPECT_EQ(rec.queryDeletes, 2);
}

// An opening closed at one end only (the neighbour's floor slopes up past its ceiling there) still lets
// the view through to the neighbour, whose ceiling is then drawn.
TEST_F(LusterRoomsTest, AnOpeningClosedAtOneEndOnlyIsEntered) {
    GenMap map = genmap_twoRooms();
    map.sectors[1].floorstat = 0x2;
    map.sectors[1].floorheinum = -8192;
    start(map);
    const LusterVertex* mask = lusterWalls[1]->mask.buffer;
    ASSERT_NE(mask, nullptr);
    ASSERT_LT(mask[0].y, mask[3].y) << "open at the wall's first point";
    ASSERT_GE(mask[1].y, mask[2].y) << "closed at its second";
    view(-1500, 0, -4000, 0, 0);
    EXPECT_EQ(count(drawn(), "ceil 1"), 1);
}

// Panels of an ART sky: 2^log2 of the record, never more than the cylinder's 16 sides.
TEST_F(LusterMaskedTest, SkyPanels) {
    ParallaxSky sky = {};
    const struct {
        int8_t bits;
        int32_t panels;
    } cases[] = {{0, 1}, {1, 2}, {3, 8}, {4, 16}, {5, 16}, {7, 16}, {-1, 1}};
    for (const auto& c : cases) {
        sky.lognumtiles = c.bits;
        EXPECT_EQ(luster_skyPanels(&sky), c.panels) << int(c.bits);
    }
    EXPECT_EQ(luster_skyPanels(nullptr), 1);
}

// The sky's quads as streamed: 16 sides around the camera, each with the texels of its part of the
// turn and the software renderer's rows. The default sky has 2 panels of tile 0 (64 x 64): side i
// starts 1/8 of a panel after side i - 1; at 640 x 480 and the editor's aspect the rows run 156.8 above
// and below the middle row 32 at the cylinder's top and bottom (tile heights -1.95 and 2.95).
TEST_F(LusterMaskedTest, TheSkyQuadsCarryTheSoftwareRenderersTexels) {
    GenMap map = genmap_twoRooms();
    map.sectors[0].ceilingstat = 1;
    map.sectors[0].ceilingpicnum = 0;
    ParallaxSky* sky = parallaxSkyFindOrAdd(-1);
    sky->lognumtiles = 1;
    sky->horizfrac = 65536;
    viewWidth = 640, viewHeight = 480;
    setaspect(65536, 81920);
    start(map);
    static std::vector<std::array<float, 5>> quads;
    quads.clear();
    drawArraysBefore = gl.drawArrays;
    gl.drawArrays = [](GLenum mode, GLint first, GLsizei n) {
        drawArraysBefore(mode, first, n);
        if (lustergl::state().bound[GL_ARRAY_BUFFER] != streamBuffer.buffer || n != 4) return;
        EXPECT_EQ(mode, GLenum(GL_QUADS));
        const std::vector<uint8_t>& bytes = lustergl::bytes(streamBuffer.buffer);
        for (int k = 0; k < 4; k++) {
            std::array<float, 5> v;
            memcpy(v.data(), bytes.data() + (size_t(first) + size_t(k)) * 20, 20);
            quads.push_back(v);
        }
    };
    view(-1500, 0, -4000, 0, 0); // finds the sky
    quads.clear();
    view(-1500, 0, -4000, 0, 0);
    ASSERT_EQ(quads.size(), 64u);
    for (int i = 0; i < 16; i++) {
        SCOPED_TRACE(i);
        const double a = i * M_PI / 8, b = (i + 1) * M_PI / 8;
        const float u0 = float(i % 8) / 8, u1 = u0 + 0.125f;
        const float expected[4][5] = {{float(std::sin(a)), 1.225f, float(-std::cos(a)), u0, -1.95f},
                                      {float(std::sin(a)), -1.225f, float(-std::cos(a)), u0, 2.95f},
                                      {float(std::sin(b)), -1.225f, float(-std::cos(b)), u1, 2.95f},
                                      {float(std::sin(b)), 1.225f, float(-std::cos(b)), u1, -1.95f}};
        for (int k = 0; k < 4; k++)
            for (int c = 0; c < 5; c++)
                EXPECT_NEAR(quads[size_t(i * 4 + k)][size_t(c)], expected[k][c], 1e-3) << k << " " << c;
    }
}

// The sky's colour is the tint of its palette as on any surface: an ART sky takes it only with the
// tint flags 0x08 or 0x100; a replacement image takes it when the image was made for another palette,
// when the tint has 0x20, or when the image was made with the tint's effects (0x01 grey); the global
// tint of palette 255 colours every replacement. Grey, colourise and invert tints (0x04, 0x40, 0x80)
// leave a replacement only the global tint. Palette 3's tint is (128, 255, 64), palette 255's
// (255, 128, 255); shade 0 is full brightness.
TEST_F(LusterMaskedTest, TheSkyTakesThePalettesTintAsAnySurface) {
    GenMap map = genmap_twoRooms();
    map.sectors[0].ceilingstat = 1;
    map.sectors[0].ceilingpicnum = 9;
    map.sectors[0].ceilingpal = 3;
    std::vector<uint8_t> pixels(64 * 64, 7);
    tiles_setSize(9, 64, 64);
    tilePixels[9] = pixels.data();
    // A one-texel ART file as the replacement image.
    ASSERT_EQ(lustergl::writeOneTexelArt(tempDir() + "/sky.art"), 0);
    ASSERT_EQ(vfs_addSearchDir(tempDir().c_str(), 1), 0);
    r_hightile = 1;
    start(map);
    static float colour[3];
    static std::vector<std::array<float, 3>> colours;
    gl.color4f = [](GLfloat r, GLfloat g, GLfloat b, GLfloat) {
        colour[0] = r, colour[1] = g, colour[2] = b;
    };
    drawArraysBefore = gl.drawArrays;
    gl.drawArrays = [](GLenum mode, GLint first, GLsizei n) {
        drawArraysBefore(mode, first, n);
        if (lustergl::state().bound[GL_ARRAY_BUFFER] == streamBuffer.buffer && n == 4)
            colours.push_back({colour[0], colour[1], colour[2]});
    };
    enum Image { Art, Base, Own };
    const float h = 128.0f / 255, q = 64.0f / 255;
    const struct {
        const char* name;
        Image image;
        uint16_t flags; // palette 3's tint flags
        bool global;    // palette 255 has its tint
        float want[3];
    } cases[] = {
        {"art", Art, 0, true, {1, 1, 1}},
        {"art 0x08", Art, 0x08, false, {h, 1, q}},
        {"art 0x100", Art, 0x100, false, {h, 1, q}},
        {"art grey", Art, 0x04 | 0x08, true, {1, 1, 1}},
        {"base image", Base, 0, false, {h, 1, q}},
        {"base image and global", Base, 0, true, {h, h, q}},
        {"base image grey", Base, 0x01, false, {h, 1, q}},
        {"own image", Own, 0, false, {1, 1, 1}},
        {"own image 0x20", Own, 0x20, false, {h, 1, q}},
        {"own image and global", Own, 0, true, {1, h, 1}},
        {"colourised", Base, 0x04, true, {1, h, 1}},
        {"colourised without global", Base, 0x40, false, {1, 1, 1}},
        {"inverted", Own, 0x80, true, {1, h, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prism_resetTextures();
        hightile_reset();
        if (c.image != Art) {
            ASSERT_EQ(hightile_setReplacement(9, c.image == Own ? 3 : 0, "sky.art", 0, 0.5f, 1, 1, 0, 0), 0);
        }
        hightile_setTint(3, 128, 255, 64, 0, 0, 0, c.flags);
        if (c.global) hightile_setTint(255, 255, 128, 255, 0, 0, 0, 0);
        view(-1500, 0, -4000, 0, 0); // finds the sky
        colours.clear();
        view(-1500, 0, -4000, 0, 0);
        ASSERT_EQ(colours.size(), 16u);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(colours[0][size_t(k)], c.want[k], 1e-4) << k;
    }
    prism_resetTextures();
    hightile_reset();
    tilePixels[9] = nullptr;
}

// A sky on the last tile whose second panel would lie past it shows the last tile there too: every
// side of the cylinder has the rows of its 64-row tile.
TEST_F(LusterMaskedTest, ASkyPanelPastTheLastTileShowsTheLastTile) {
    constexpr int16_t last = MAXTILES - 1;
    GenMap map = genmap_twoRooms();
    map.sectors[0].ceilingstat = 1;
    map.sectors[0].ceilingpicnum = last;
    ParallaxSky* sky = parallaxSkyFindOrAdd(last);
    sky->lognumtiles = 1;
    sky->panelOffset[1] = 1;
    tiles_setSize(last, 64, 64);
    viewWidth = 640, viewHeight = 480;
    setaspect(65536, 81920);
    start(map);
    static std::vector<float> rows;
    rows.clear();
    drawArraysBefore = gl.drawArrays;
    gl.drawArrays = [](GLenum mode, GLint first, GLsizei n) {
        drawArraysBefore(mode, first, n);
        if (lustergl::state().bound[GL_ARRAY_BUFFER] != streamBuffer.buffer || n != 4) return;
        const std::vector<uint8_t>& bytes = lustergl::bytes(streamBuffer.buffer);
        for (int k = 0; k < 4; k++) {
            float v;
            memcpy(&v, bytes.data() + (size_t(first) + size_t(k)) * 20 + 16, 4);
            rows.push_back(v);
        }
    };
    view(-1500, 0, -4000, 0, 0); // finds the sky
    rows.clear();
    view(-1500, 0, -4000, 0, 0);
    ASSERT_EQ(rows.size(), 64u);
    for (size_t i = 0; i < rows.size(); i++)
        EXPECT_NEAR(rows[i], (i % 4 == 0 || i % 4 == 3) ? -1.95f : 2.95f, 1e-3) << i;
}

// A traversal started from a sector number outside the map reaches no sector and draws nothing, also
// when the map shrank since it was prepared and the records past the new count are still there.
TEST_F(LusterMaskedTest, ATraversalFromOutsideTheMapReachesNothing) {
    start(genmap_twoRooms());
    const int16_t sectorsBefore = numsectors;
    for (const int count : {2, 1}) {
        numsectors = int16_t(count);
        for (const int from : {-1, count, 4095}) {
            SCOPED_TRACE(testing::Message() << count << " " << from);
            drawn();
            luster_traverseRooms(int16_t(from));
            for (const std::string& plane : drawn())
                EXPECT_EQ(plane, "?"); // only the sky, which is no plane of the map
            for (const uint8_t bits : lusterRooms.visited)
                EXPECT_EQ(bits, 0);
        }
    }
    numsectors = sectorsBefore;
}

// Around the cylinder the panels take their turn as in the software renderer's sky: n panels to the
// turn, so side i (of 16, starting at angle 128 i) begins at 128 i n / 2048 panels. Up and down, a
// 64-row tile at 128 rows per unit of tangent reaches 1.225 x 128 = 156.8 rows above and below its
// middle row (32, plus the y offset) at the cylinder's top and bottom.
TEST_F(LusterMaskedTest, SkySidesTakeTheSoftwareRenderersTexels) {
    const struct {
        int8_t bits;
        int32_t yoffset, side, panel;
        float u0, u1, vTop, vBottom;
    } cases[] = {
        {1, 0, 0, 0, 0.0f, 0.125f, -1.95f, 2.95f},   {1, 0, 7, 0, 0.875f, 1.0f, -1.95f, 2.95f},
        {1, 0, 8, 1, 0.0f, 0.125f, -1.95f, 2.95f},   {1, 0, 15, 1, 0.875f, 1.0f, -1.95f, 2.95f},
        {0, 0, 3, 0, 0.1875f, 0.25f, -1.95f, 2.95f}, {3, 0, 3, 1, 0.5f, 1.0f, -1.95f, 2.95f},
        {4, 0, 5, 5, 0.0f, 1.0f, -1.95f, 2.95f},     {5, 0, 15, 15, 0.0f, 1.0f, -1.95f, 2.95f},
        {1, 16, 9, 1, 0.125f, 0.25f, -1.7f, 3.2f},   {1, -32, 0, 0, 0.0f, 0.125f, -2.45f, 2.45f},
    };
    for (const auto& c : cases) {
        ParallaxSky sky = {};
        sky.lognumtiles = c.bits;
        sky.yoffset = c.yoffset;
        sky.yscale = 65536;
        const LusterSkySide side = luster_skySide(&sky, c.side, 64, 128.0);
        SCOPED_TRACE(testing::Message() << "bits " << int(c.bits) << " side " << c.side);
        EXPECT_EQ(side.panel, c.panel);
        EXPECT_NEAR(side.u0, c.u0, 1e-6);
        EXPECT_NEAR(side.u1, c.u1, 1e-6);
        EXPECT_NEAR(side.vTop, c.vTop, 1e-5);
        EXPECT_NEAR(side.vBottom, c.vBottom, 1e-5);
    }
    // A tile without rows gives finite coordinates.
    const LusterSkySide empty = luster_skySide(nullptr, 0, 0, 128.0);
    EXPECT_TRUE(std::isfinite(empty.vTop) && std::isfinite(empty.vBottom));
    EXPECT_EQ(empty.panel, 0);
}

// The software renderer's sky at the editor's aspect (range 1.0, y/x 1.25) moves 0.8 rows per pixel at
// 320 columns, 0.4 at 640, and its focal length is half the width: 128 rows per unit of tangent at
// every size. Half the y scale doubles them. A tile over 256 rows tall (after the y scale) is clamped.
TEST_F(LusterMaskedTest, SkyRowsPerTangent) {
    ParallaxSky sky = {};
    sky.yscale = 65536;
    for (const int width : {320, 640, 1280}) {
        const int height = width * 3 / 4;
        xdim = width, ydim = height;
        viewWindowX1 = 0, viewWindowY1 = 0, viewWindowX2 = width - 1, viewWindowY2 = height - 1;
        viewWidth = width, viewHeight = height;
        setaspect(65536, 81920);
        luster_setProjection(512);
        EXPECT_NEAR(luster_skyRowsPerTangent(&sky), 128.0, 0.05) << width;
        sky.yscale = 32768;
        EXPECT_NEAR(luster_skyRowsPerTangent(&sky), 256.0, 0.1) << width;
        sky.yscale = 65536;
    }
    EXPECT_FALSE(luster_skyTileClamped(&sky, 256));
    EXPECT_TRUE(luster_skyTileClamped(&sky, 257));
    sky.yscale = 32768;
    EXPECT_FALSE(luster_skyTileClamped(&sky, 512));
    EXPECT_TRUE(luster_skyTileClamped(&sky, 514));
}

// Setting the view angle: the 2048-unit angle rounds to the nearest unit, and the range products keep
// their 64-bit width, so a viewing range past 2^17 (a very wide view) does not wrap them negative.
TEST_F(LusterRoomsTest, TheViewAngleGlobalsOfAWideRange) {
    const int32_t savedRange = viewRange;
    viewRange = 200000;
    luster_setViewAngle(0);
    EXPECT_EQ(viewAngle, 0);
    EXPECT_EQ(viewCos, 16384);
    EXPECT_EQ(viewCosRange, 50000); // 16384 x 200000 / 65536
    EXPECT_EQ(viewSinRange, 0);
    luster_setViewAngle(512 << 16); // a quarter turn: the sine takes the product
    EXPECT_EQ(viewAngle, 512);
    EXPECT_EQ(viewSin, 16384);
    EXPECT_EQ(viewSinRange, 50000);
    luster_setViewAngle((100 << 16) + 40000); // 100.61 units: rounded up
    EXPECT_EQ(viewAngle, 101);
    viewRange = savedRange;
}

// The reflected view angle is borrowed from the software renderer's mirror set-up, but its mirror pass
// is never begun: after a frame with a mirror the software renderer's next frame is an ordinary one,
// drawn into the screen's frame rather than into the mirror scratch frame.
TEST_F(LusterMaskedTest, AMirrorFrameLeavesTheSoftwareMirrorPassOff) {
    startMirrorRooms();
    mirrorPass = 0;
    view(-1500, 0, -4000, 0, 0);
    ASSERT_EQ(rec.clipPlanes, 1) << "the mirror was drawn";
    EXPECT_EQ(mirrorPass, 0);
}

} // namespace
