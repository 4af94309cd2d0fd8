#include "editor/input/ror2d.h"

#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/input/loop2d.h"
#include "editor/services/messages.h"
#include "editor/mapops/wallblocks.h"
#include "engine/files/vfs.h"
#include "engine/map/geometry.h"
#include "engine/map/mapfile.h"
#include "engine/art/palette.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "tests/editor/edit2d_testutil.h"
#include "tests/editor/editops_testutil.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

int32_t promptAnswer = 0;
int promptCount = 0;
std::string promptQuestion;
int32_t answerPrompt(const char* question, const char*, int32_t) {
    ++promptCount;
    promptQuestion = question;
    return promptAnswer;
}

class Ror2DTest : public EditOpsTest {
protected:
    void SetUp() override {
        EditOpsTest::SetUp();
        log.attach();
        newnumwalls = -1;
        promptCount = 0;
        promptQuestion.clear();
    }
    LogCapture log;
};

// Adds a far-away sector of many walls along a long thin strip, so that only `spare` wall slots stay free.
void leaveWallSlots(int spare) {
    const int filler = MAXWALLS - spare - numwalls;
    TestLoop strip;
    for (int i = 0; i < filler - 2; ++i)
        strip.push_back({100000 + 16 * i, 100000});
    strip.push_back({100000 + 16 * (filler - 3), 101024});
    strip.push_back({100000, 101024});
    testmap_addSector({strip});
    ASSERT_EQ(numwalls, MAXWALLS - spare);
}

// Twice the area of the sector over all its loops (holes run the other way and subtract), exact.
int64_t doubleArea(int s) {
    int64_t sum = 0;
    for (int w = sectors[s].wallptr; w < sectors[s].wallptr + sectors[s].wallnum; ++w) {
        const wall& a = walls[w];
        const wall& b = walls[a.point2];
        sum += int64_t(a.x) * b.y - int64_t(b.x) * a.y;
    }
    return sum;
}

// The stack's faults, empty when there are none: every room-over-room link must be answered from the
// other side by the wall it names, both walls having the same end points, and each bunch's ceiling list
// must cover exactly the area of its floor list. Found from the records alone, not the bunch lists.
std::string stackFaults() {
    char text[160];
    for (int w = 0; w < numwalls; ++w)
        for (int cf = 0; cf < 2; ++cf) {
            const int o = yaxGetNextWall(w, cf);
            if (o < 0) continue;
            if (yaxGetNextWall(o, 1 - cf) != w) {
                snprintf(text, sizeof text, "wall %d side %d names %d, which does not answer", w, cf, o);
                return text;
            }
            const wall &a = walls[w], &b = walls[o];
            if (a.x != b.x || a.y != b.y || walls[a.point2].x != walls[b.point2].x ||
                walls[a.point2].y != walls[b.point2].y) {
                snprintf(text, sizeof text, "walls %d and %d have different end points", w, o);
                return text;
            }
        }
    std::map<int, int64_t> area[2];
    for (int s = 0; s < numsectors; ++s)
        for (int cf = 0; cf < 2; ++cf) {
            const uint16_t stat = cf == 0 ? sectors[s].ceilingstat : sectors[s].floorstat;
            if (!(stat & 0x400)) continue;
            area[cf][cf == 0 ? sectors[s].ceilingxpanning : sectors[s].floorxpanning] += doubleArea(s);
        }
    if (area[0] != area[1]) return "a bunch's ceiling and floor lists differ in area";
    return "";
}

struct Snapshot {
    MapSnapshot map;
    std::vector<int16_t> highlighted;
    static Snapshot take() {
        return {MapSnapshot::take(),
                std::vector<int16_t>(selSectorList, selSectorList + std::max<int>(0, selSectorCount))};
    }
    bool operator==(const Snapshot& o) const { return map == o.map && highlighted == o.highlighted; }
};

// Highlights the sectors as a selection box does: their links to the rest of the map are cut, so
// that the group's outline is white.
void highlightGroup(std::initializer_list<int> list) {
    edit2dtest_highlight(list);
    editor_detachHighlightedSectors(0);
}

// The stacked rooms with the heights given: the upper room's ceiling, the shared plane, the lower
// room's floor.
void loadStack(const std::string& dir, int32_t upperCeiling, int32_t plane, int32_t lowerFloor) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), dir), 0);
    ASSERT_EQ(yaxBunchCount, 1);
    sectors[1].ceilingz = upperCeiling;
    sectors[1].floorz = plane;
    sectors[0].ceilingz = plane;
    sectors[0].floorz = lowerFloor;
}

TEST_F(Ror2DTest, RefusalsLeaveTheMapAndHighlightsAsTheyWere) {
    struct Case {
        const char* name;
        void (*prepare)(const std::string& dir);
        int32_t answer;
        bool asked;
        const char* message; // null: cancelled silently
    };
    const Case cases[] = {
        {"bunch limit",
         [](const std::string& dir) {
             ASSERT_GE(testmap_load(genmap_grid(4), dir), 0);
             highlightGroup({0});
             yaxBunchCount = MAXYAXBUNCHES;
         },
         0, false, "Bunch limit of 256 reached, cannot extend"},
        {"full map",
         [](const std::string& dir) {
             ASSERT_GE(testmap_load(genmap_grid(MAXSECTORS), dir), 0);
             ASSERT_EQ(numsectors, MAXSECTORS);
             highlightGroup({0, 1});
         },
         0, false, "Sector limit of 4096 reached, cannot extend"},
        {"two components",
         [](const std::string& dir) {
             ASSERT_GE(testmap_load(genmap_grid(4, 1024, 4), dir), 0);
             highlightGroup({0, 2});
         },
         0, false, "Sectors to extend must be in one connected component"},
        {"cancelled",
         [](const std::string& dir) {
             ASSERT_GE(testmap_load(genmap_grid(4), dir), 0);
             highlightGroup({0, 1});
         },
         -1, true, nullptr},
        {"two sloped floors",
         [](const std::string& dir) {
             ASSERT_GE(testmap_load(genmap_grid(4), dir), 0);
             for (int s : {0, 1}) {
                 sectors[s].floorstat |= 2;
                 sectors[s].floorheinum = 256;
             }
             highlightGroup({0, 1});
         },
         1, true, "Sector floors must not be slopedif extending more than one"},
        {"ceiling already extended",
         [](const std::string& dir) {
             loadStack(dir, -32768, -16384, 0);
             highlightGroup({0});
         },
         0, true, "Sector 0's ceiling is already extended"},
        {"floor one unit off",
         [](const std::string& dir) {
             ASSERT_GE(testmap_load(genmap_grid(4), dir), 0);
             sectors[1].floorz += 1;
             highlightGroup({0, 1});
         },
         1, true, "Sector 1's floor height doesn't match sector 0's"},
        // Sector 0's floor names a bunch no ceiling belongs to: the bunch counts as none, and the
        // level below that a sandwich would need is missing.
        {"half a bunch",
         [](const std::string& dir) {
             ASSERT_GE(testmap_load(genmap_grid(4), dir), 0);
             yaxSetBunch(0, 1, 0);
             yaxRecompute(0);
             ASSERT_EQ(yaxGetBunch(0, 1), 0);
             ASSERT_EQ(yaxBunchCount, 0);
             highlightGroup({0});
         },
         1, true, "When sandwiching extension, must select all sectors of the bunch"},
        {"part of a floor list",
         [](const std::string& dir) {
             ASSERT_GE(testmap_load(genmap_grid(4), dir), 0);
             highlightGroup({0, 1});
             promptAnswer = 1;
             ASSERT_EQ(editor_extendSectors(answerPrompt), 1);
             highlightGroup({0});
         },
         1, true, "When sandwiching extension, must select all sectors of the bunch"},
        {"headroom 16383",
         [](const std::string& dir) {
             loadStack(dir, -24576, -16384, -24576 + 16383);
             highlightGroup({1});
         },
         1, true, "Too little z headroom for sandwiching, need at least 16384"},
        {"sloped floor of a sandwich",
         [](const std::string& dir) {
             loadStack(dir, -32768, -16384, 0);
             sectors[1].floorstat |= 2;
             sectors[1].floorheinum = 64;
             highlightGroup({1});
         },
         1, true, "Sector floors must not be sloped"},
        {"upper level of no height",
         [](const std::string& dir) {
             loadStack(dir, -32768, -32768, 0);
             highlightGroup({1});
         },
         1, true, "Internal error while sandwiching: oldfz out of bounds"},
        {"lower level of no height",
         [](const std::string& dir) {
             loadStack(dir, -32768, 0, 0);
             highlightGroup({1});
         },
         1, true, "Internal error while sandwiching: oldfz out of bounds"},
        {"new layer down to the upper ceiling",
         [](const std::string& dir) {
             loadStack(dir, 0, 1, 16384);
             highlightGroup({1});
         },
         1, true, "Too little z headroom for sandwiching"},
        {"bunch sector after a plain one",
         [](const std::string& dir) {
             ASSERT_GE(testmap_load(genmap_grid(4), dir), 0);
             highlightGroup({1});
             promptAnswer = 1;
             ASSERT_EQ(editor_extendSectors(answerPrompt), 1);
             highlightGroup({0, 1});
         },
         1, true, "When sandwiching extension, must select only sectors of the bunch"},
        {"sectors of two bunches",
         [](const std::string& dir) {
             ASSERT_GE(testmap_load(genmap_grid(4), dir), 0);
             promptAnswer = 1;
             highlightGroup({0});
             ASSERT_EQ(editor_extendSectors(answerPrompt), 1);
             highlightGroup({1});
             ASSERT_EQ(editor_extendSectors(answerPrompt), 1);
             ASSERT_EQ(yaxGetBunch(0, 1), 0);
             ASSERT_EQ(yaxGetBunch(1, 1), 1);
             highlightGroup({0, 1});
         },
         1, true, "When sandwiching extension, must select only sectors of one bunch"},
        {"plain sector after a bunch one",
         [](const std::string& dir) {
             ASSERT_GE(testmap_load(genmap_grid(4), dir), 0);
             highlightGroup({0});
             promptAnswer = 1;
             ASSERT_EQ(editor_extendSectors(answerPrompt), 1);
             highlightGroup({0, 1});
         },
         1, true, "When sandwiching extension, must select only sectors of one bunch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare(tempDir());
        if (HasFatalFailure()) return;
        log.clear();
        promptCount = 0;
        promptAnswer = c.answer;
        const int32_t bunches = yaxBunchCount;
        const Snapshot before = Snapshot::take();
        mapChanged = 0;
        EXPECT_EQ(editor_extendSectors(answerPrompt), 0);
        EXPECT_EQ(promptCount, c.asked ? 1 : 0);
        if (c.message)
            EXPECT_TRUE(log.logged(c.message)) << testing::PrintToString(log.lines());
        else
            EXPECT_TRUE(log.lines().empty()) << testing::PrintToString(log.lines());
        EXPECT_TRUE(Snapshot::take() == before);
        EXPECT_EQ(yaxBunchCount, bunches);
        EXPECT_EQ(mapChanged, 0);
        yaxBunchCount = bunches;
    }
}

TEST_F(Ror2DTest, ExtendingASquareOfGridSectorsMakesOneSectorOverItsOutline) {
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        ASSERT_GE(testmap_load(genmap_grid(16, 1024, 4), tempDir()), 0);
        highlightGroup({5, 6, 9, 10});
        const int32_t plane = side == 0 ? sectors[5].ceilingz : sectors[5].floorz;
        log.clear();
        promptAnswer = side;
        ASSERT_EQ(editor_extendSectors(answerPrompt), 1);
        EXPECT_EQ(promptQuestion, "Extend above (a) or below (z)?");
        EXPECT_TRUE(log.logged(side == 0 ? "Extended ceilings of highlighted sectors, creating bunch 0"
                                         : "Extended floors of highlighted sectors, creating bunch 0"))
            << testing::PrintToString(log.lines());
        ASSERT_EQ(numsectors, 17);
        EXPECT_EQ(sectors[16].wallnum, 8) << "the outline of a 2 x 2 block has 8 grid edges";
        EXPECT_EQ(doubleArea(16), 2 * 4 * int64_t(1024) * 1024);
        EXPECT_EQ(editops_structureFaults(), "");
        EXPECT_EQ(stackFaults(), "");
        EXPECT_EQ(yaxBunchCount, 1);
        EXPECT_EQ(selSectorCount, -1);
        EXPECT_EQ(mapChanged, 1);
        EXPECT_EQ(yaxGetBunch(16, 1 - side), 0);
        for (int s : {5, 6, 9, 10})
            EXPECT_EQ(yaxGetBunch(s, side), 0);
        EXPECT_EQ(yaxGetBunch(4, side), -1);
        if (side == 0) {
            EXPECT_EQ(sectors[16].floorz, plane);
            EXPECT_EQ(sectors[16].ceilingz, plane - 32768);
        } else {
            EXPECT_EQ(sectors[16].ceilingz, plane);
            EXPECT_EQ(sectors[16].floorz, plane + 32768);
        }
        // Every wall of the new sector is linked to a group wall on the outline.
        for (int w = sectors[16].wallptr; w < sectors[16].wallptr + 8; ++w) {
            const int o = yaxGetNextWall(w, 1 - side);
            ASSERT_GE(o, 0);
            EXPECT_EQ(walls[o].nextwall >= 0, true) << "the group's outline walls face the rest of the grid";
        }
    }
}

// One highlighted sector sloped on both planes: the new sector's shared plane takes the slope of the
// plane it meets (the other plane's slope differs, so taking the wrong one shows), and its far plane is
// flat. Only the extended plane loses its parallax on the old sector; the new sector drops it on the
// shared plane.
TEST_F(Ror2DTest, ASingleSlopedSectorCarriesTheExtendedPlanesSlope) {
    struct Case {
        int side;             // 0 above, 1 below
        int16_t sharedHeinum; // expected slope of the new sector's plane on the old one's side
        int32_t shared, far;  // expected z of that plane and of the new sector's far plane
    } cases[] = {
        {0, 512, -8192, -8192 - 32768},
        {1, -300, 8192, 8192 + 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        ASSERT_GE(testmap_load(genmap_grid(4), tempDir()), 0);
        sectors[2].ceilingz = -8192;
        sectors[2].floorz = 8192;
        sectors[2].ceilingstat |= 2 | 1; // sloped and parallaxed on both planes
        sectors[2].floorstat |= 2 | 1;
        sectors[2].ceilingheinum = 512;
        sectors[2].floorheinum = -300;
        highlightGroup({2});
        promptAnswer = c.side;
        ASSERT_EQ(editor_extendSectors(answerPrompt), 1);
        ASSERT_EQ(numsectors, 5);
        const sector& n = sectors[4];
        // The shared plane: the new floor above, the new ceiling below.
        const uint16_t sharedStat = c.side == 0 ? n.floorstat : n.ceilingstat;
        const uint16_t farStat = c.side == 0 ? n.ceilingstat : n.floorstat;
        EXPECT_EQ(sharedStat & 2, 2);
        EXPECT_EQ(c.side == 0 ? n.floorheinum : n.ceilingheinum, c.sharedHeinum);
        EXPECT_EQ(farStat & 2, 0);
        EXPECT_EQ(c.side == 0 ? n.ceilingheinum : n.floorheinum, 0);
        EXPECT_EQ(c.side == 0 ? n.floorz : n.ceilingz, c.shared);
        EXPECT_EQ(c.side == 0 ? n.ceilingz : n.floorz, c.far);
        EXPECT_EQ(sharedStat & 1, 0);
        EXPECT_EQ(farStat & 1, 1);
        EXPECT_EQ((c.side == 0 ? sectors[2].ceilingstat : sectors[2].floorstat) & 1, 0);
        EXPECT_EQ((c.side == 0 ? sectors[2].floorstat : sectors[2].ceilingstat) & 1, 1);
        // The old sector keeps both its slopes.
        EXPECT_EQ(sectors[2].ceilingheinum, 512);
        EXPECT_EQ(sectors[2].floorheinum, -300);
        EXPECT_EQ(sectors[4].wallnum, 4);
        EXPECT_EQ(stackFaults(), "");
        EXPECT_EQ(editops_structureFaults(), "");
    }
}

// A flat plane may keep a slope value from before its slope bit was cleared: the new sector's shared
// plane stays flat.
TEST_F(Ror2DTest, AFlatPlanesLeftoverSlopeValueIsNotCarried) {
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        ASSERT_GE(testmap_load(genmap_grid(4), tempDir()), 0);
        (side == 0 ? sectors[2].ceilingheinum : sectors[2].floorheinum) = 300;
        highlightGroup({2});
        promptAnswer = side;
        ASSERT_EQ(editor_extendSectors(answerPrompt), 1);
        ASSERT_EQ(numsectors, 5);
        EXPECT_EQ(sectors[4].ceilingstat & 2, 0);
        EXPECT_EQ(sectors[4].floorstat & 2, 0);
        EXPECT_EQ(side == 0 ? sectors[4].floorheinum : sectors[4].ceilingheinum, 0);
    }
}

TEST_F(Ror2DTest, SandwichesSplitTheHeightInTheOldRatio) {
    struct Case {
        int32_t maxcz, oldfz, minfz;
        int32_t newz;
    };
    // 17408 - 8192 * 17408 / 32768 = 13056: a multiple of 256 but not of 512. Levels four thousand
    // million units apart: 0 - 8192 * 2000000000 / 4000000000 = -4096, the headroom wider than 32 bits.
    const Case cases[] = {{0, 16384, 32768, 12288},
                          {-16384, -1001, 0, -8704},
                          {0, 17408, 32768, 13056},
                          {-2000000000, 0, 2000000000, -4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oldfz);
        loadStack(tempDir(), c.maxcz, c.oldfz, c.minfz);
        highlightGroup({1});
        log.clear();
        promptAnswer = 1;
        ASSERT_EQ(editor_extendSectors(answerPrompt), 1);
        EXPECT_TRUE(log.logged("Sandwiched bunch 0, creating bunch 1"))
            << testing::PrintToString(log.lines());
        ASSERT_EQ(numsectors, 3);
        EXPECT_EQ(sectors[1].floorz, c.newz);
        EXPECT_EQ(sectors[2].ceilingz, c.newz);
        EXPECT_EQ(sectors[2].floorz, c.newz + 8192);
        EXPECT_EQ(sectors[0].ceilingz, c.newz + 8192);
        EXPECT_EQ(yaxGetBunch(1, 1), 0);
        EXPECT_EQ(yaxGetBunch(2, 0), 0);
        EXPECT_EQ(yaxGetBunch(2, 1), 1);
        EXPECT_EQ(yaxGetBunch(0, 0), 1);
        EXPECT_EQ(yaxBunchCount, 2);
        EXPECT_EQ(stackFaults(), "");
        EXPECT_EQ(editops_structureFaults(), "");
        for (int w = 0; w < 4; ++w) {
            // The lower wall, the new wall and the upper wall form one chain.
            const int middle = yaxGetNextWall(w, 0);
            ASSERT_GE(middle, sectors[2].wallptr);
            EXPECT_GE(yaxGetNextWall(middle, 0), sectors[1].wallptr);
            EXPECT_LT(yaxGetNextWall(middle, 0), sectors[1].wallptr + 4);
        }
    }
}

// The punch's map: a level with sector s holding two square holes, each filled by a sector, and a level
// across the plane whose one sector dst spans the same outline; the plane is bunch 0 (unless `bunch` is
// false). side 0: s is the lower level, its ceiling extended; side 1: s is the upper level. dstFirst puts
// dst before s in the sector order; farFirst puts an unrelated room far east before them all.
struct PunchMap {
    int s, inner, inner2, dst;
    int loop, loop2; // the first walls of s's two holes
};
PunchMap punchMap(int side, bool dstFirst, bool bunch = true, std::vector<TestLoop> dstHoles = {},
                  bool innerFirst = false, bool farFirst = false) {
    mapdata_clear();
    yaxRecompute(1);
    memset(yaxGrayWalls, 0, sizeof yaxGrayWalls); // nothing greyed: the whole map is edited
    memset(yaxGraySectors, 0, sizeof yaxGraySectors);
    const TestLoop outer = {{0, 0}, {8192, 0}, {8192, 8192}, {0, 8192}};
    const TestLoop hole = {{2048, 2048}, {2048, 4096}, {4096, 4096}, {4096, 2048}};
    const TestLoop hole2 = {{5120, 5120}, {5120, 6144}, {6144, 6144}, {6144, 5120}};
    const TestLoop fill = {{2048, 2048}, {4096, 2048}, {4096, 4096}, {2048, 4096}};
    const TestLoop fill2 = {{5120, 5120}, {6144, 5120}, {6144, 6144}, {5120, 6144}};
    const int32_t sc = side == 0 ? -16384 : -32768, sf = side == 0 ? 0 : -16384;
    const int32_t dc = side == 0 ? -32768 : -16384, df = side == 0 ? -16384 : 0;
    PunchMap m{};
    std::vector<TestLoop> dstLoops = {outer};
    dstLoops.insert(dstLoops.end(), dstHoles.begin(), dstHoles.end());
    if (farFirst) testmap_addSector({{{400000, 0}, {401024, 0}, {401024, 1024}, {400000, 1024}}}, sc, sf);
    if (innerFirst) m.inner = testmap_addSector({fill}, sc, sf);
    if (dstFirst) m.dst = testmap_addSector(dstLoops, dc, df);
    m.s = testmap_addSector({outer, hole, hole2}, sc, sf);
    if (!innerFirst) m.inner = testmap_addSector({fill}, sc, sf);
    m.inner2 = testmap_addSector({fill2}, sc, sf);
    if (!dstFirst) m.dst = testmap_addSector(dstLoops, dc, df);
    testmap_linkWalls();
    m.loop = sectors[m.s].wallptr + 4;
    m.loop2 = m.loop + 4;
    if (bunch) {
        for (int t : {m.s, m.inner, m.inner2})
            yaxSetBunch(t, side, 0);
        yaxSetBunch(m.dst, 1 - side, 0);
        for (int i = 0; i < 4; ++i) {
            yaxSetNextWall(sectors[m.s].wallptr + i, side, sectors[m.dst].wallptr + i);
            yaxSetNextWall(sectors[m.dst].wallptr + i, 1 - side, sectors[m.s].wallptr + i);
        }
        yaxRecompute(0);
    }
    memset(selWalls, 0, sizeof selWalls);
    memset(selSectors, 0, sizeof selSectors);
    updatehighlightsector();
    for (int w = m.loop; w < m.loop + 4; ++w)
        highlightSetBit(selWalls, w, true);
    updatehighlight();
    return m;
}

void fadeNothing(int32_t) {}

// The punch's questions answered with promptAnswer, no fading.
RorPrompts answeredPrompts() {
    RorPrompts prompts;
    prompts.ask = answerPrompt;
    prompts.fade = fadeNothing;
    return prompts;
}

TEST_F(Ror2DTest, PunchingALoopOpensItsHoleIntoANewBunch) {
    struct Case {
        int side;
        bool dstFirst;
        const char* question;
        const char* message;
        int loop; // the loop's first wall after the punch
    };
    const Case cases[] = {
        {0, false, "Punch loop above (a)?", "Punched loop starting w/ wall 4 into upper sector 3", 4},
        {1, false, "Punch loop below (z)?", "Punched loop starting w/ wall 4 into lower sector 3", 4},
        // dst's walls come first and grow by the loop: the loop's walls move up by four.
        {0, true, "Punch loop above (a)?", "Punched loop starting w/ wall 12 into upper sector 0", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const PunchMap m = punchMap(c.side, c.dstFirst);
        ASSERT_EQ(stackFaults(), "");
        ASSERT_EQ(editops_structureFaults(), "");
        log.clear();
        promptAnswer = 0;
        promptQuestion.clear();
        RorPrompts prompts = answeredPrompts();
        ASSERT_EQ(editor_punchLoop(prompts, 0), 1);
        EXPECT_EQ(promptQuestion, c.question);
        EXPECT_TRUE(log.logged(c.message)) << testing::PrintToString(log.lines());
        EXPECT_EQ(numsectors, 5);
        EXPECT_EQ(yaxBunchCount, 2);
        EXPECT_EQ(newnumwalls, -1);
        EXPECT_EQ(editops_structureFaults(), "");
        EXPECT_EQ(stackFaults(), "");
        const int n = 4;
        EXPECT_EQ(yaxGetBunch(m.inner, c.side), 1);
        EXPECT_EQ(yaxGetBunch(n, 1 - c.side), 1);
        EXPECT_EQ(yaxGetBunch(m.inner2, c.side), 0) << "the other hole's sector stays under the old plane";
        // The hole has the loop's area, and dst keeps its first wall.
        EXPECT_EQ(doubleArea(n), 2 * int64_t(2048) * 2048);
        EXPECT_EQ(doubleArea(m.dst), 2 * (int64_t(8192) * 8192 - int64_t(2048) * 2048));
        EXPECT_EQ(walls[sectors[m.dst].wallptr].x, 0);
        EXPECT_EQ(walls[sectors[m.dst].wallptr].y, 0);
        EXPECT_EQ(selWallSpriteCount, -1);
        EXPECT_EQ(mapChanged, 1);
        // Each loop wall is linked across the plane to its copy in dst, and so is the wall just inside
        // it (of the enclosed sector) to the wall just inside the copy (of the new sector).
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const int o = c.loop + i, p = walls[o].nextwall, d = yaxGetNextWall(o, c.side);
            ASSERT_GE(p, 0);
            ASSERT_GE(d, 0);
            const int q = walls[d].nextwall;
            ASSERT_GE(q, 0);
            EXPECT_EQ(sectorofwall(d), m.dst);
            EXPECT_EQ(sectorofwall(q), n);
            EXPECT_EQ(yaxGetNextWall(d, 1 - c.side), o);
            EXPECT_EQ(yaxGetNextWall(p, c.side), q);
            EXPECT_EQ(yaxGetNextWall(q, 1 - c.side), p);
        }
    }
}

// The hole's filling sector comes first in the map: one of the loop's walls is linked to wall 0, which is
// a link like any other.
TEST_F(Ror2DTest, ALoopLinkedToWallZeroIsPunched) {
    const PunchMap m = punchMap(0, false, true, {}, true);
    ASSERT_EQ(m.inner, 0);
    bool linkedToZero = false;
    for (int w = m.loop; w < m.loop + 4; ++w)
        linkedToZero |= walls[w].nextwall == 0;
    ASSERT_TRUE(linkedToZero);
    log.clear();
    promptAnswer = 0;
    RorPrompts prompts = answeredPrompts();
    EXPECT_EQ(editor_punchLoop(prompts, 0), 1);
    EXPECT_FALSE(log.logged("INTERNAL ERROR: All loop walls are expected to be red"))
        << testing::PrintToString(log.lines());
    EXPECT_EQ(yaxBunchCount, 2);
    EXPECT_EQ(editops_structureFaults(), "");
    EXPECT_EQ(stackFaults(), "");
}

// A room elsewhere in height, after dst in the sector order, stands across the loop in plan: only dst's
// own walls may refuse the punch.
TEST_F(Ror2DTest, ARoomAfterTheLevelAcrossDoesNotRefuseThePunch) {
    const PunchMap m = punchMap(0, false);
    const int apart =
        testmap_addSector({{{3000, 3000}, {5000, 3000}, {5000, 5000}, {3000, 5000}}}, -98304, -65536);
    ASSERT_EQ(apart, m.dst + 1);
    log.clear();
    promptAnswer = 0;
    RorPrompts prompts = answeredPrompts();
    EXPECT_EQ(editor_punchLoop(prompts, 0), 1);
    EXPECT_TRUE(log.logged("Punched loop starting w/ wall 4 into upper sector 3"))
        << testing::PrintToString(log.lines());
    EXPECT_EQ(yaxBunchCount, 2);
    EXPECT_EQ(editops_structureFaults(), "");
    EXPECT_EQ(stackFaults(), "");
}

// A pillar of dst stands across the first wall of s's other hole, the wall right after the loop: only
// the loop's own walls count.
TEST_F(Ror2DTest, AWallAfterTheLoopCrossingTheLevelAcrossDoesNotRefuseThePunch) {
    const PunchMap m = punchMap(0, false, true, {{{5000, 5500}, {5000, 5700}, {5300, 5700}, {5300, 5500}}});
    ASSERT_EQ(m.loop2, m.loop + 4);
    ASSERT_EQ(walls[m.loop2].x, 5120); // the wall from (5120, 5120) to (5120, 6144)
    log.clear();
    promptAnswer = 0;
    RorPrompts prompts = answeredPrompts();
    EXPECT_EQ(editor_punchLoop(prompts, 0), 1);
    EXPECT_TRUE(log.logged("Punched loop starting w/ wall 4 into upper sector 3"))
        << testing::PrintToString(log.lines());
    EXPECT_EQ(editops_structureFaults(), "");
    // (The pillar has no match on s's level, so the two sides of the plane differ in area from the start.)
}

TEST_F(Ror2DTest, PunchRefusalsChangeNothing) {
    struct Case {
        const char* name;
        void (*prepare)(PunchMap& m);
        int32_t answer;
        const char* message; // logged, or on the status line for the editing case; null: silent
        bool statusLine;
        bool asked; // whether the refusal comes after the question which way to punch
    };
    const Case cases[] = {
        {"two loops",
         [](PunchMap& m) {
             for (int w = m.loop2; w < m.loop2 + 4; ++w)
                 highlightSetBit(selWalls, w, true);
             updatehighlight();
         },
         0, "Must have a unique highlighted CCW loop to punch", false, false},
        // The loop's first wall greyed out by the room-over-room display: no loop to punch.
        {"the loop greyed out", [](PunchMap& m) { highlightSetBit(yaxGrayWalls, m.loop, true); }, 0,
         "Didn't find any non-grayed out CCW loop start walls", false, false},
        {"clockwise loops only",
         [](PunchMap& m) {
             memset(selWalls, 0, sizeof selWalls);
             for (int w = sectors[m.inner].wallptr; w < sectors[m.inner].wallptr + 4; ++w)
                 highlightSetBit(selWalls, w, true);
             updatehighlight();
         },
         0, "Didn't find any non-grayed out CCW loop start walls", false, false},
        {"a point not highlighted",
         [](PunchMap& m) {
             highlightSetBit(selWalls, m.loop + 2, false);
             updatehighlight();
         },
         0, "All loop points must be highlighted to punch", false, true},
        {"a loop wall linked across already",
         [](PunchMap& m) {
             yaxSetNextWall(m.loop + 1, 0, sectors[m.dst].wallptr);
             yaxRecompute(0);
         },
         0, "Loop walls must not already have ROR neighbors", false, true},
        // The loop's first wall still red, a later one white on both sides.
        {"a loop wall white",
         [](PunchMap& m) {
             const int partner = walls[m.loop + 2].nextwall;
             ASSERT_GE(partner, 0);
             for (const int w : {m.loop + 2, partner}) {
                 walls[w].nextwall = -1;
                 walls[w].nextsector = -1;
             }
         },
         0, "INTERNAL ERROR: All loop walls are expected to be red", false, true},
        {"bunch limit", [](PunchMap&) { yaxBunchCount = MAXYAXBUNCHES; }, 0,
         "ROR bunch limit reached, cannot punch loop", false, false},
        {"drawing", [](PunchMap&) { newnumwalls = numwalls; }, 0, "Must not be editing map to punch loop",
         true, false},
        // The first point of a drawing in an empty map lies in wall slot 0.
        {"drawing in an empty map",
         [](PunchMap&) {
             mapdata_clear();
             newnumwalls = 0;
         },
         0, "Must not be editing map to punch loop", true, false},
        {"join pending", [](PunchMap&) { loop2dCall.joinPendingSector = 0; }, 0,
         "Must not be editing map to punch loop", true, false},
        {"the circle tool on wall 0", [](PunchMap&) { circleWall = 0; }, 0,
         "Must not be editing map to punch loop", true, false},
        {"sector limit", [](PunchMap&) { numsectors = MAXSECTORS; }, 0,
         "Punching loop through extension would exceed limits", false, true},
        {"cancelled", [](PunchMap&) {}, -1, nullptr, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memset(yaxGrayWalls, 0, sizeof yaxGrayWalls);
        PunchMap m = punchMap(0, false);
        c.prepare(m);
        log.clear();
        statusLineText[0] = 0;
        promptAnswer = c.answer;
        const int16_t drawing = newnumwalls;
        const int32_t bunches = yaxBunchCount;
        const MapSnapshot before = MapSnapshot::take();
        const std::vector<int16_t> highlighted(selWallSpriteList,
                                               selWallSpriteList + std::max<int>(0, selWallSpriteCount));
        mapChanged = 0;
        promptCount = 0;
        RorPrompts prompts = answeredPrompts();
        EXPECT_EQ(editor_punchLoop(prompts, 0), 0);
        EXPECT_EQ(promptCount, c.asked ? 1 : 0);
        if (!c.message)
            EXPECT_TRUE(log.lines().empty());
        else if (c.statusLine)
            EXPECT_STREQ(statusLineText, c.message);
        else
            EXPECT_TRUE(log.logged(c.message)) << testing::PrintToString(log.lines());
        EXPECT_TRUE(MapSnapshot::take() == before);
        EXPECT_EQ(
            std::vector<int16_t>(selWallSpriteList, selWallSpriteList + std::max<int>(0, selWallSpriteCount)),
            highlighted);
        EXPECT_EQ(newnumwalls, drawing);
        EXPECT_EQ(mapChanged, 0);
        yaxBunchCount = bunches;
        newnumwalls = -1;
        loop2dCall.joinPendingSector = -1;
        circleWall = -1;
    }
}

// The punch adds two walls per loop wall: it may fill the wall slots to the last one, not past it.
TEST_F(Ror2DTest, APunchMayFillTheWallSlotsExactly) {
    for (const int spare : {8, 7}) {
        SCOPED_TRACE(spare);
        punchMap(0, false);
        ASSERT_NO_FATAL_FAILURE(leaveWallSlots(spare));
        log.clear();
        promptAnswer = 0;
        RorPrompts prompts = answeredPrompts();
        if (spare == 8) {
            EXPECT_EQ(editor_punchLoop(prompts, 0), 1);
            EXPECT_EQ(numwalls, MAXWALLS);
        } else {
            EXPECT_EQ(editor_punchLoop(prompts, 0), 0);
            EXPECT_TRUE(log.logged("Punching loop through extension would exceed limits"));
            EXPECT_EQ(numwalls, MAXWALLS - spare);
        }
    }
}

TEST_F(Ror2DTest, PunchRefusalsOfTheLevelAcross) {
    struct Case {
        const char* name;
        std::vector<TestLoop> dstHoles;
        bool bunch;
        const char* message;
    };
    const Case cases[] = {
        {"no bunch", {}, false, "Ceiling or floor must be extended to punch loop"},
        {"a pillar across the loop",
         {{{3000, 3000}, {3000, 5000}, {5000, 5000}, {5000, 3000}}},
         true,
         "Loop lines must not intersect any destination sector's walls"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        punchMap(0, false, c.bunch, c.dstHoles);
        log.clear();
        const MapSnapshot before = MapSnapshot::take();
        RorPrompts prompts = answeredPrompts();
        promptAnswer = 0;
        EXPECT_EQ(editor_punchLoop(prompts, 0), 0);
        EXPECT_TRUE(log.logged(c.message)) << testing::PrintToString(log.lines());
        EXPECT_TRUE(MapSnapshot::take() == before);
        EXPECT_EQ(newnumwalls, -1);
    }
}

TEST_F(Ror2DTest, APointOfTheLevelAcrossInsideTheLoopIsRefusedAndTheCopyDropped) {
    // A small sector of the upper level in bunch 0 stands inside the loop, in a hole of dst.
    const PunchMap m = punchMap(0, false, true, {{{2500, 2500}, {2500, 3000}, {3000, 3000}, {3000, 2500}}});
    const int pillar =
        testmap_addSector({{{2500, 2500}, {3000, 2500}, {3000, 3000}, {2500, 3000}}}, -32768, -16384);
    testmap_linkWalls();
    yaxSetBunch(pillar, 1, 0);
    yaxRecompute(0);
    (void)m;
    log.clear();
    const MapSnapshot before = MapSnapshot::take();
    RorPrompts prompts = answeredPrompts();
    promptAnswer = 0;
    EXPECT_EQ(editor_punchLoop(prompts, 0), 0);
    EXPECT_TRUE(log.logged("A point of bunch 0's sectors lies inside the loop to punch"))
        << testing::PrintToString(log.lines());
    EXPECT_TRUE(MapSnapshot::take() == before);
    EXPECT_EQ(newnumwalls, -1);
    EXPECT_GT(selWallSpriteCount, 0) << "the highlights stay";
}

TEST_F(Ror2DTest, WhenTheLevelAcrossRefusesTheLoopTheCopyIsDropped) {
    // dst's floor, on the plane, is sloped: a sloped extended side cannot take the new inner sector.
    const PunchMap m = punchMap(0, false);
    sectors[m.dst].floorstat |= 2;
    sectors[m.dst].floorheinum = 256;
    log.clear();
    const MapSnapshot before = MapSnapshot::take();
    RorPrompts prompts = answeredPrompts();
    promptAnswer = 0;
    EXPECT_EQ(editor_punchLoop(prompts, 0), 0);
    EXPECT_TRUE(log.logged("Punch loop INTERNAL ERROR with AddLoopToSector!"))
        << testing::PrintToString(log.lines());
    EXPECT_TRUE(MapSnapshot::take() == before);
    EXPECT_EQ(newnumwalls, -1) << "no stale outline of the copied loop is left to draw on";
    EXPECT_EQ(selWallSpriteCount, -1);
}

// Scripted answers for the join's questions, in order; each question asked is recorded.
std::vector<std::string> rorQuestionsAsked;
std::vector<int32_t> scriptedAnswers;
int32_t scriptedPrompt(const char* question, const char*, int32_t) {
    rorQuestionsAsked.push_back(question);
    if (scriptedAnswers.empty()) return -1;
    const int32_t a = scriptedAnswers.front();
    scriptedAnswers.erase(scriptedAnswers.begin());
    return a;
}
int32_t scriptedYesNo(const char* question, int32_t) {
    return scriptedPrompt(question, "", 0);
}
std::string shownLine;
void recordLine(const char* text) {
    shownLine = text;
}
void fillNothing(int32_t, int32_t) {}

RorPrompts scripted(std::vector<int32_t> answers) {
    rorQuestionsAsked.clear();
    scriptedAnswers = std::move(answers);
    shownLine.clear();
    RorPrompts p;
    p.ask = scriptedPrompt;
    p.askYesNo = scriptedYesNo;
    p.fade = fadeNothing;
    p.fill = fillNothing;
    p.showLine = recordLine;
    return p;
}

void rorEmptyMap() {
    mapdata_clear();
    spriteListsReset();
    yaxRecompute(1);
    memset(yaxGrayWalls, 0, sizeof yaxGrayWalls);
    memset(yaxGraySectors, 0, sizeof yaxGraySectors);
    detachedNextWalls = nullptr;
}

TEST_F(Ror2DTest, CtrlJStacksTwoDrawnSquares) {
    rorEmptyMap();
    const TestLoop lower = {{0, 0}, {2048, 0}, {2048, 2048}, {0, 2048}};
    const TestLoop upper = {{4096, 1500}, {6144, 1500}, {6144, 3548}, {4096, 3548}};
    testmap_addSector({lower}, -32768, 0);
    testmap_addSector({upper}, -65536, -32768);
    const int sprite = insertsprite(1, 0);
    ASSERT_GE(sprite, 0);
    sprites[sprite].x = 5000;
    sprites[sprite].y = 2500;
    sprites[sprite].z = -32768;
    // Parallaxed sides: the two that are joined lose the bit, the blue ceiling keeps it.
    sectors[0].ceilingstat |= 1;
    sectors[1].floorstat |= 1;
    sectors[1].ceilingstat |= 1;
    edit2dtest_highlight({0, 1});
    log.clear();
    // "1": yellow ceiling with blue floor; "b": the blue square moves.
    ASSERT_EQ(editor_joinHighlightedToBunch(scripted({0, 1})), 1);
    EXPECT_EQ(rorQuestionsAsked,
              (std::vector<std::string>{"Connect yellow ceiling w/ blue floor (1) or (v)ice versa?",
                                        "Move (y)ellow or (b)lue component?"}));
    EXPECT_EQ(shownLine, "Z differences | yellow ceiling w/ blue floor: 0, vice versa: 65536");
    EXPECT_TRUE(log.logged("Joined highlighted sectors to new bunch 0"))
        << testing::PrintToString(log.lines());
    EXPECT_EQ(walls[4].x, 0) << "the blue square moved onto the yellow one in x";
    EXPECT_EQ(walls[4].y, 0) << "and in y";
    EXPECT_EQ(sectors[1].floorz, -32768) << "and not in z";
    EXPECT_EQ(sectors[0].ceilingstat & 1, 0);
    EXPECT_EQ(sectors[1].floorstat & 1, 0);
    EXPECT_EQ(sectors[1].ceilingstat & 1, 1);
    EXPECT_EQ(sprites[sprite].x, 5000 - 4096) << "the blue square's sprite moved with it";
    EXPECT_EQ(sprites[sprite].y, 1000);
    EXPECT_EQ(sprites[sprite].z, -32768);
    EXPECT_EQ(yaxGetBunch(0, 0), 0);
    EXPECT_EQ(yaxGetBunch(1, 1), 0);
    EXPECT_EQ(yaxGetBunch(0, 1), -1);
    EXPECT_EQ(yaxBunchCount, 1);
    EXPECT_EQ(selSectorCount, -1);
    EXPECT_EQ(mapChanged, 1);
    for (int w = 0; w < 4; ++w)
        EXPECT_EQ(yaxGetNextWall(w, 0), w + 4);
    EXPECT_EQ(stackFaults(), "");
    EXPECT_EQ(editops_structureFaults(), "");
}

// Two squares over the same ground, the blue floor 7232 above the yellow ceiling: nothing moves across,
// yet the chosen group still moves up or down, with its sprites.
TEST_F(Ror2DTest, CtrlJMovesAGroupOnlyInHeightWhenTheOutlinesAlreadyMeet) {
    rorEmptyMap();
    const TestLoop square = {{3000, -5000}, {5048, -5000}, {5048, -2952}, {3000, -2952}};
    testmap_addSector({square}, -32768, 0);
    testmap_addSector({square}, -72768, -40000);
    const int sprite = insertsprite(0, 0);
    ASSERT_GE(sprite, 0);
    sprites[sprite].x = 4000;
    sprites[sprite].y = -4000;
    sprites[sprite].z = -20000;
    edit2dtest_highlight({0, 1});
    // "1": yellow ceiling with blue floor; "y": the yellow square moves.
    ASSERT_EQ(editor_joinHighlightedToBunch(scripted({0, 0})), 1);
    EXPECT_EQ(rorQuestionsAsked,
              (std::vector<std::string>{"Connect yellow ceiling w/ blue floor (1) or (v)ice versa?",
                                        "Move (y)ellow or (b)lue component?"}));
    EXPECT_EQ(sectors[0].ceilingz, -40000);
    EXPECT_EQ(sectors[0].floorz, -7232);
    EXPECT_EQ(sectors[1].floorz, -40000);
    EXPECT_EQ(walls[0].x, 3000);
    EXPECT_EQ(walls[0].y, -5000);
    EXPECT_EQ(sprites[sprite].x, 4000);
    EXPECT_EQ(sprites[sprite].y, -4000);
    EXPECT_EQ(sprites[sprite].z, -27232);
    EXPECT_EQ(yaxGetBunch(0, 0), 0);
    EXPECT_EQ(yaxGetBunch(1, 1), 0);
    EXPECT_EQ(stackFaults(), "");
    EXPECT_EQ(editops_structureFaults(), "");
}

// Walls that meet but were left apart on purpose stay apart: the join looks for partners of the moved
// group's own walls only, not of the first wall of the sector numbered after the group's last one.
TEST_F(Ror2DTest, CtrlJLeavesTheWallsOfTheSectorsAfterTheGroupAlone) {
    rorEmptyMap();
    testmap_addSector({{{0, 0}, {2048, 0}, {2048, 2048}, {0, 2048}}}, -32768, 0);
    testmap_addSector({{{4096, 0}, {6144, 0}, {6144, 2048}, {4096, 2048}}}, -65536, -32768);
    // Two squares far off that share an edge without a link: sector 2's first wall runs along sector 3's
    // third wall the other way.
    testmap_addSector({{{500000, 0}, {502048, 0}, {502048, 2048}, {500000, 2048}}}, -32768, 0);
    testmap_addSector({{{500000, -2048}, {502048, -2048}, {502048, 0}, {500000, 0}}}, -32768, 0);
    ASSERT_EQ(walls[14].x, 502048);
    ASSERT_EQ(walls[walls[14].point2].x, 500000);
    edit2dtest_highlight({0, 1});
    ASSERT_EQ(editor_joinHighlightedToBunch(scripted({0, 1})), 1);
    EXPECT_EQ(yaxGetBunch(0, 0), 0);
    for (const int w : {8, 14}) {
        EXPECT_EQ(walls[w].nextwall, -1) << w;
        EXPECT_EQ(walls[w].nextsector, -1) << w;
    }
    EXPECT_EQ(stackFaults(), "");
}

std::vector<std::pair<int32_t, int32_t>> fills;
void recordFill(int32_t sector, int32_t colour) {
    fills.push_back({sector, colour});
}
int32_t fadeColours = -1;
void recordFade(int32_t colours) {
    fadeColours = colours;
}

// Ctrl+J shows the two components in their colours while it asks: the first yellow, the second blue.
TEST_F(Ror2DTest, CtrlJFillsTheFirstComponentYellowAndTheSecondBlue) {
    rorEmptyMap();
    testmap_addSector({{{0, 0}, {2048, 0}, {2048, 2048}, {0, 2048}}}, -32768, 0);
    testmap_addSector({{{4096, 0}, {6144, 0}, {6144, 2048}, {4096, 2048}}}, -65536, -32768);
    edit2dtest_highlight({0, 1});
    editorColorIndex[11] = 42;
    fills.clear();
    fadeColours = -1;
    RorPrompts p = scripted({});
    p.fill = recordFill;
    p.fade = recordFade;
    EXPECT_EQ(editor_joinHighlightedToBunch(p), 0); // no answer: nothing joined
    EXPECT_EQ(fills, (std::vector<std::pair<int32_t, int32_t>>{{0, 159}, {1, 42}}));
    EXPECT_EQ(fadeColours, (42 << 8) | 159);
}

// Matching outlines, but the blue group's ceilings differ in height and one of its floors is sloped:
// neither combination is clean, and the warning names the flags.
TEST_F(Ror2DTest, CtrlJRefusesGroupsWithMismatchedOrSlopedSides) {
    rorEmptyMap();
    testmap_addSector({{{0, 0}, {512, 0}, {512, 1024}, {0, 1024}}}, -16384, 0);
    testmap_addSector({{{512, 0}, {1024, 0}, {1024, 1024}, {512, 1024}}}, -16384, 0);
    testmap_addSector({{{4096, 0}, {4608, 0}, {4608, 1024}, {4096, 1024}}}, -16384, 0);
    testmap_addSector({{{4608, 0}, {5120, 0}, {5120, 1024}, {4608, 1024}}}, -20000, 0);
    testmap_linkWalls();
    sectors[3].floorstat |= 2;
    sectors[3].floorheinum = 100;
    edit2dtest_highlight({0, 1, 2, 3});
    log.clear();
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(editor_joinHighlightedToBunch(scripted({0, 0})), 0);
    EXPECT_TRUE(rorQuestionsAsked.empty());
    EXPECT_TRUE(log.logged("No consistent joining combination found")) << testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("comp0: c=0,f=0;  comp1: c=2,f=4  (1:extended, 2:z mismatch, 4:sloped)"))
        << testing::PrintToString(log.lines());
    EXPECT_TRUE(MapSnapshot::take() == before);
}

TEST_F(Ror2DTest, CtrlJRefusals) {
    struct Case {
        const char* name;
        std::vector<TestLoop> groups; // one sector each
        int32_t c0Stat, c1Stat;       // ceilingstat of sectors 0 and 1
        std::vector<TestLoop> joined; // sectors added after the groups and joined to them
        std::vector<int> highlighted;
        std::vector<int32_t> answers;
        const char* message;      // null: silent
        const char* absent;       // a message that must not appear
        int32_t cameraX, cameraY; // where a mismatch puts the camera; x INT32_MIN: it stays
        int selfLinked = -1;      // a wall made to name itself as its next wall
    };
    const TestLoop square = {{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}};
    const TestLoop square2 = {{4096, 0}, {5120, 0}, {5120, 1024}, {4096, 1024}};
    // Sorted by start point the pentagon's first two walls match the square's, its third does not.
    const TestLoop pentagon = {{4096, 0}, {5120, 0}, {5120, 1024}, {4608, 1024}, {4096, 1024}};
    // `square` in two halves: the wall between them is red.
    const TestLoop leftHalf = {{0, 0}, {512, 0}, {512, 1024}, {0, 1024}};
    const TestLoop rightHalf = {{512, 0}, {1024, 0}, {1024, 1024}, {512, 1024}};
    const TestLoop shifted = {{4096, 0}, {5120, 0}, {5120, 1024}, {4096, 1025}};
    const Case cases[] = {
        // A group's wall that names itself as its next wall is no outer wall: with it the counts differ
        // while every pair compared matches (the wall from (1024, 1024) to (0, 1024) sorts last), so only
        // the count rule refuses. Both ways round.
        {"3 and 4 outer walls, every pair matching",
         {square, square2},
         0,
         0,
         {},
         {0, 1},
         {0, 0},
         "Number of outer walls must be equal for both components (have 3 and 4)",
         "Outer wall coordinates must coincide for both components",
         INT32_MIN,
         0,
         2},
        {"4 and 3 outer walls, every pair matching",
         {square2, square},
         0,
         0,
         {},
         {0, 1},
         {0, 0},
         "Number of outer walls must be equal for both components (have 4 and 3)",
         "Outer wall coordinates must coincide for both components",
         INT32_MIN,
         0,
         6},
        {"one group",
         {square, square2},
         0,
         0,
         {},
         {0},
         {},
         "Sectors must be partitioned in two components to join",
         nullptr,
         INT32_MIN,
         0},
        // The first pairs are compared: the camera goes to the first that differs, a quarter along the
        // yellow wall from (1024, 0) to (1024, 1024).
        {"4 and 5 outer walls",
         {square, pentagon},
         0,
         0,
         {},
         {0, 1},
         {0, 0},
         "Number of outer walls must be equal for both components (have 4 and 5)",
         "Outer wall coordinates must coincide for both components",
         1024,
         256},
        // The red wall between the halves is no outer wall; the first pair differs at its end.
        {"6 and 4 outer walls",
         {leftHalf, square2},
         0,
         0,
         {rightHalf},
         {0, 1, 2},
         {0, 0},
         "Number of outer walls must be equal for both components (have 6 and 4)",
         "Outer wall coordinates must coincide for both components",
         128,
         0},
        {"outlines differ",
         {square, shifted},
         0,
         0,
         {},
         {0, 1},
         {0, 0},
         "Outer wall coordinates must coincide for both components",
         nullptr,
         0,
         768},
        {"both ceilings sloped",
         {square, square2},
         2,
         2,
         {},
         {0, 1},
         {},
         "No consistent joining combination found",
         nullptr,
         INT32_MIN,
         0},
        {"connect question cancelled",
         {square, square2},
         0,
         0,
         {},
         {0, 1},
         {-1},
         nullptr,
         nullptr,
         INT32_MIN,
         0},
        {"bunch limit",
         {square, square2},
         0,
         0,
         {},
         {0, 1},
         {0, 0},
         "Bunch limit of 256 reached, cannot join",
         nullptr,
         INT32_MIN,
         0},
        {"move question cancelled",
         {square, square2},
         0,
         0,
         {},
         {0, 1},
         {0, -1},
         nullptr,
         nullptr,
         INT32_MIN,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rorEmptyMap();
        for (const TestLoop& l : c.groups)
            testmap_addSector({l}, -16384, 0);
        for (const TestLoop& l : c.joined)
            testmap_addSector({l}, -16384, 0);
        if (!c.joined.empty()) testmap_linkWalls();
        sectors[0].ceilingstat = uint16_t(c.c0Stat);
        sectors[1].ceilingstat = uint16_t(c.c1Stat);
        if (c.c0Stat & 2) sectors[0].ceilingheinum = 100;
        if (c.c1Stat & 2) sectors[1].ceilingheinum = 100;
        if (c.selfLinked >= 0) {
            walls[c.selfLinked].nextwall = int16_t(c.selfLinked);
            walls[c.selfLinked].nextsector = sectorofwall(int16_t(c.selfLinked));
        }
        memset(selSectors, 0, sizeof selSectors);
        for (int s : c.highlighted)
            highlightSetBit(selSectors, s, true);
        updatehighlightsector();
        editorPos = {-1, -1, -1};
        log.clear();
        mapChanged = 0;
        const MapSnapshot before = MapSnapshot::take();
        const bool full = std::string(c.name) == "bunch limit";
        if (full) yaxBunchCount = MAXYAXBUNCHES;
        EXPECT_EQ(editor_joinHighlightedToBunch(scripted(c.answers)), 0);
        if (full) yaxBunchCount = 0;
        if (c.message) {
            EXPECT_TRUE(rorQuestionsAsked.empty()) << "a refusal comes before any question";
        }
        if (c.message)
            EXPECT_TRUE(log.logged(c.message)) << testing::PrintToString(log.lines());
        else
            EXPECT_TRUE(log.lines().empty()) << testing::PrintToString(log.lines());
        if (c.absent) {
            EXPECT_FALSE(log.contains(c.absent));
        }
        EXPECT_TRUE(MapSnapshot::take() == before);
        EXPECT_EQ(selSectorCount, int16_t(c.highlighted.size()));
        EXPECT_EQ(mapChanged, 0);
        if (c.cameraX != INT32_MIN) {
            EXPECT_EQ(editorPos.x, c.cameraX);
            EXPECT_EQ(editorPos.y, c.cameraY);
            EXPECT_EQ(editorPos.z, 0) << "the floor of the yellow wall's sector";
            EXPECT_TRUE(log.contains("wal0:")) << testing::PrintToString(log.lines());
        } else {
            EXPECT_EQ(editorPos.x, -1);
        }
    }
}

TEST_F(Ror2DTest, CtrlJWithoutACleanCombinationWarnsWithTheFlags) {
    rorEmptyMap();
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}}, -16384, 0);
    testmap_addSector({{{4096, 0}, {5120, 0}, {5120, 1024}, {4096, 1024}}}, -16384, 0);
    sectors[0].floorstat |= 2;
    sectors[0].floorheinum = 64;
    sectors[1].floorstat |= 2;
    sectors[1].floorheinum = 64;
    edit2dtest_highlight({0, 1});
    log.clear();
    EXPECT_EQ(editor_joinHighlightedToBunch(scripted({})), 0);
    EXPECT_TRUE(log.logged("No consistent joining combination found"));
    EXPECT_TRUE(log.contains("comp0: c=0,f=4;  comp1: c=0,f=4  (1:extended, 2:z mismatch, 4:sloped)"))
        << testing::PrintToString(log.lines());
    EXPECT_TRUE(rorQuestionsAsked.empty());
}

// Random extensions of rectangles of grid cells, both ways, repeated over the same cells so that
// sandwiches and refusals come up: after every step the stack and the wall structure are sound, and a
// refusal changed no record.
TEST_F(Ror2DTest, RandomExtensionsKeepTheStackSound) {
    ASSERT_GE(testmap_load(genmap_grid(64, 1024, 8), tempDir()), 0);
    memset(yaxGrayWalls, 0, sizeof yaxGrayWalls);
    memset(yaxGraySectors, 0, sizeof yaxGraySectors);
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    int done = 0, sandwiches = 0;
    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE(step);
        const int x0 = int(next(8)), y0 = int(next(8));
        const int x1 = x0 + int(next(uint32_t(8 - x0))), y1 = y0 + int(next(uint32_t(8 - y0)));
        memset(selSectors, 0, sizeof selSectors);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                highlightSetBit(selSectors, y * 8 + x, true);
        updatehighlightsector();
        editor_detachHighlightedSectors(0);
        const MapSnapshot before = MapSnapshot::take();
        const int32_t bunches = yaxBunchCount;
        log.clear();
        promptAnswer = int32_t(next(2));
        const int r = editor_extendSectors(answerPrompt);
        if (r == 1) {
            ++done;
            sandwiches += log.contains("Sandwiched") ? 1 : 0;
            EXPECT_EQ(yaxBunchCount, bunches + 1);
        } else {
            EXPECT_TRUE(MapSnapshot::take() == before) << testing::PrintToString(log.lines());
            editor_rejoinDetachedSectors();
            detachedNextWalls = nullptr;
            editor_clearSectorHighlights();
        }
        ASSERT_EQ(editops_structureFaults(), "");
        ASSERT_EQ(stackFaults(), "");
        ASSERT_LE(yaxBunchCount, MAXYAXBUNCHES);
        ASSERT_LT(numsectors, MAXSECTORS);
    }
    EXPECT_GT(done, 10);
    EXPECT_GT(sandwiches, 0);

    // The stacked map is written as version 9 and read back with the same records.
    const MapSnapshot built = MapSnapshot::take();
    const std::string path = tempDir() + "/stacked.map";
    const int32_t start[3] = {512, 512, 0};
    ASSERT_EQ(engineWriteMap(path.c_str(), start, 0, 0), 0);
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    int32_t version = 0;
    ASSERT_EQ(fread(&version, 4, 1, f), 1u);
    fclose(f);
    EXPECT_EQ(version, 9);
    int32_t pos[3];
    int16_t angle, sector;
    const int32_t oldMode = pathsearchmode;
    pathsearchmode = 1;
    const int readResult =
        engineReadMap(path.c_str(), MAPREAD_SKIP_LUSTER | MAPREAD_SKIP_EXTRAS, pos, &angle, &sector);
    pathsearchmode = oldMode;
    ASSERT_GE(readResult, 0);
    const MapSnapshot read = MapSnapshot::take();
    EXPECT_TRUE(MapSnapshot::sameBytes(read.sectorRecords, built.sectorRecords));
    EXPECT_TRUE(MapSnapshot::sameBytes(read.wallRecords, built.wallRecords));
    EXPECT_EQ(stackFaults(), "");
}

// Yellow (sector 0) stands on sector 2 through bunch 0; blue (sector 1) is drawn beside it, one level
// up. With blueCeilingInBunch, blue's ceiling is in bunch 0 as well, so the two groups are joined through
// the bunch.
void stackedYellowAndBlue(bool blueCeilingInBunch) {
    rorEmptyMap();
    const TestLoop here = {{0, 0}, {2048, 0}, {2048, 2048}, {0, 2048}};
    testmap_addSector({here}, -32768, 0);
    testmap_addSector({{{4096, 0}, {6144, 0}, {6144, 2048}, {4096, 2048}}}, -65536, -32768);
    testmap_addSector({here}, 0, 32768);
    yaxSetBunch(0, 1, 0);
    yaxSetBunch(2, 0, 0);
    if (blueCeilingInBunch) yaxSetBunch(1, 0, 0);
    for (int i = 0; i < 4; ++i) {
        yaxSetNextWall(i, 1, 8 + i);
        yaxSetNextWall(8 + i, 0, i);
    }
    yaxRecompute(0);
    edit2dtest_highlight({0, 1});
}

TEST_F(Ror2DTest, CtrlJMovesTheGroupWhoseOtherSideIsFree) {
    stackedYellowAndBlue(false);
    ASSERT_EQ(stackFaults(), "");
    log.clear();
    ASSERT_EQ(editor_joinHighlightedToBunch(scripted({})), 1);
    EXPECT_TRUE(rorQuestionsAsked.empty())
        << "only yellow's ceiling with blue's floor is clean, and yellow is held below";
    EXPECT_TRUE(log.logged("Joined highlighted sectors to new bunch 1"))
        << testing::PrintToString(log.lines());
    EXPECT_EQ(walls[4].x, 0) << "blue moved onto yellow";
    EXPECT_EQ(walls[0].x, 0) << "yellow stayed";
    EXPECT_EQ(yaxGetBunch(0, 0), 1);
    EXPECT_EQ(yaxGetBunch(1, 1), 1);
    EXPECT_EQ(yaxGetBunch(0, 1), 0);
    EXPECT_EQ(stackFaults(), "");
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_F(Ror2DTest, CtrlJRefusesGroupsJoinedThroughABunch) {
    stackedYellowAndBlue(true);
    log.clear();
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(editor_joinHighlightedToBunch(scripted({0})), 0);
    EXPECT_EQ(rorQuestionsAsked, std::vector<std::string>{"Move (y)ellow or (b)lue component?"});
    EXPECT_TRUE(log.logged("Must not have ROR connections between the two components"))
        << testing::PrintToString(log.lines());
    EXPECT_TRUE(MapSnapshot::take() == before);
    EXPECT_EQ(selSectorCount, 2);
}

TEST_F(Ror2DTest, CtrlJAsksWhetherFormerNeighboursMoveToo) {
    for (const int yes : {1, 0}) {
        SCOPED_TRACE(yes);
        rorEmptyMap();
        testmap_addSector({{{0, 0}, {2048, 0}, {2048, 2048}, {0, 2048}}}, -32768, 0);
        testmap_addSector({{{4096, 0}, {6144, 0}, {6144, 2048}, {4096, 2048}}}, -65536, -32768);
        testmap_addSector({{{6144, 0}, {8192, 0}, {8192, 2048}, {6144, 2048}}}, -65536, -32768);
        testmap_linkWalls();
        ASSERT_GE(walls[5].nextwall, 0) << "blue's east wall faces the third square";
        highlightGroup({0, 1});
        log.clear();
        // "1", "b", then the former-neighbour question.
        ASSERT_EQ(editor_joinHighlightedToBunch(scripted({0, 1, yes})), 1);
        ASSERT_EQ(rorQuestionsAsked.size(), 3u);
        EXPECT_EQ(rorQuestionsAsked[2], "Also move formerly wall-connected sectors?");
        EXPECT_EQ(walls[4].x, 0) << "blue moved";
        EXPECT_EQ(walls[8].x, yes ? 2048 : 6144) << "the third square moves only with a yes";
        EXPECT_EQ(walls[5].nextwall >= 0, bool(yes))
            << "and is joined to blue again only where it still meets it";
        EXPECT_EQ(editops_structureFaults(), "");
        EXPECT_EQ(stackFaults(), "");
    }
}

// A sector whose first loop is a hole: the first highlighted counter-clockwise loop starts at wall 0,
// which is a loop start and a candidate like any other.
TEST_F(Ror2DTest, ALoopStartingAtWallZeroIsACandidate) {
    rorEmptyMap();
    const TestLoop outer = {{0, 0}, {8192, 0}, {8192, 8192}, {0, 8192}};
    const TestLoop hole = {{2048, 2048}, {2048, 4096}, {4096, 4096}, {4096, 2048}};
    const TestLoop hole2 = {{5120, 5120}, {5120, 6144}, {6144, 6144}, {6144, 5120}};
    testmap_addSector({hole, outer, hole2}, -16384, 0);
    ASSERT_EQ(editor_loopOrientation(0), 1);
    ASSERT_EQ(editor_loopOrientation(8), 1);
    struct Case {
        std::vector<int> walls; // highlighted
        const char* message;
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, "Ceiling or floor must be extended to punch loop"},
        {{0, 1, 2, 3, 8, 9, 10, 11}, "Must have a unique highlighted CCW loop to punch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        memset(selWalls, 0, sizeof selWalls);
        for (int w : c.walls)
            highlightSetBit(selWalls, w, true);
        updatehighlight();
        log.clear();
        const MapSnapshot before = MapSnapshot::take();
        RorPrompts prompts = answeredPrompts();
        EXPECT_EQ(editor_punchLoop(prompts, 0), 0);
        EXPECT_TRUE(log.logged(c.message)) << testing::PrintToString(log.lines());
        EXPECT_FALSE(log.contains("Didn't find")) << "wall 0's loop was found";
        EXPECT_TRUE(MapSnapshot::take() == before);
    }
}

// Only a loop's start wall stands for the loop: the loop's other highlighted walls are no second
// candidate, even where walking on from them would find the loop's own corner. (A sector far east
// takes wall 0, so that nothing after the loop lies further west than the loop does.)
TEST_F(Ror2DTest, TheLoopsOtherWallsAreNoSecondCandidate) {
    const PunchMap m = punchMap(0, true, true, {}, false, true);
    ASSERT_EQ(walls[0].x, 400000);
    for (int w = m.loop + 1; w < m.loop + 4; ++w)
        ASSERT_EQ(editor_loopOrientation(w), 1) << w;
    log.clear();
    promptAnswer = 0;
    RorPrompts prompts = answeredPrompts();
    EXPECT_EQ(editor_punchLoop(prompts, 0), 1);
    EXPECT_FALSE(log.contains("Must have a unique")) << testing::PrintToString(log.lines());
    EXPECT_EQ(yaxBunchCount, 2);
    EXPECT_EQ(editops_structureFaults(), "");
    EXPECT_EQ(stackFaults(), "");
}

// The loop's start wall already linked across to wall 0 (dst's first wall) is refused like any link.
TEST_F(Ror2DTest, ALoopStartLinkedAcrossToWallZeroIsRefused) {
    const PunchMap m = punchMap(0, true);
    ASSERT_EQ(sectors[m.dst].wallptr, 0);
    yaxSetNextWall(m.loop, 0, 0);
    yaxRecompute(0);
    log.clear();
    const MapSnapshot before = MapSnapshot::take();
    promptAnswer = 0;
    RorPrompts prompts = answeredPrompts();
    EXPECT_EQ(editor_punchLoop(prompts, 0), 0);
    EXPECT_TRUE(log.logged("Loop walls must not already have ROR neighbors"))
        << testing::PrintToString(log.lines());
    EXPECT_TRUE(MapSnapshot::take() == before);
}

// Only the stacked sectors' own corners bound a sandwich: the first wall of the sector after each of
// them in the map lies far away, where their sloped floor and ceiling planes would run through the
// whole stack. The rooms lie off the y axis, x from 18976 to 21024, so that no corner's x is a y of the
// rooms: the planes are measured at the corners themselves.
TEST_F(Ror2DTest, ASandwichIsBoundedByTheStackedSectorsOwnCorners) {
    rorEmptyMap();
    const TestLoop here = {{18976, -1024}, {21024, -1024}, {21024, 1024}, {18976, 1024}};
    const int lower = testmap_addSector({here}, 0, 32768);
    testmap_addSector({{{-1024, 300000}, {1024, 300000}, {1024, 301024}, {-1024, 301024}}}, 0, 32768);
    const int upper = testmap_addSector({here}, -32768, 0);
    testmap_addSector({{{-1024, 310000}, {1024, 310000}, {1024, 311024}, {-1024, 311024}}}, -32768, 0);
    yaxSetBunch(lower, 0, 0);
    yaxSetBunch(upper, 1, 0);
    for (int i = 0; i < 4; ++i) {
        yaxSetNextWall(sectors[lower].wallptr + i, 0, sectors[upper].wallptr + i);
        yaxSetNextWall(sectors[upper].wallptr + i, 1, sectors[lower].wallptr + i);
    }
    yaxRecompute(0);
    // Both planes run towards +y, 2048 over the room: the lower floor rises from 32768 to 30720, the upper
    // ceiling falls from -32768 to -30720; far along +y they would cross the whole stack.
    for (auto [s, cf] : {std::pair{lower, 1}, std::pair{upper, 0}}) {
        (cf == 0 ? sectors[s].ceilingstat : sectors[s].floorstat) |= 2;
        (cf == 0 ? sectors[s].ceilingheinum : sectors[s].floorheinum) = int16_t(cf == 0 ? 256 : -256);
    }
    ASSERT_EQ(getflorzofslope(lower, 20000, 1024), 30720);
    ASSERT_EQ(getceilzofslope(upper, 20000, 1024), -30720);
    ASSERT_EQ(stackFaults(), "");
    highlightGroup({upper});
    log.clear();
    promptAnswer = 1;
    ASSERT_EQ(editor_extendSectors(answerPrompt), 1) << testing::PrintToString(log.lines());
    // maxcz -30720, minfz 30720, oldfz 0: 0 - 8192 * 30720 / 61440 = -4096.
    EXPECT_EQ(sectors[upper].floorz, -4096);
    EXPECT_EQ(sectors[4].ceilingz, -4096);
    EXPECT_EQ(sectors[4].floorz, 4096);
    EXPECT_EQ(sectors[lower].ceilingz, 4096);
}

// Only the moving group's own former neighbours count: yellow, which stays, was joined to a third
// square, blue was joined to nothing, so no question about former neighbours comes up. (The result sets
// of an earlier command name yellow in every slot past the group.)
TEST_F(Ror2DTest, CtrlJAsksNothingAboutTheFormerNeighboursOfTheGroupThatStays) {
    rorEmptyMap();
    testmap_addSector({{{0, 0}, {2048, 0}, {2048, 2048}, {0, 2048}}}, -32768, 0);
    testmap_addSector({{{4096, 0}, {6144, 0}, {6144, 2048}, {4096, 2048}}}, -65536, -32768);
    testmap_addSector({{{-2048, 0}, {0, 0}, {0, 2048}, {-2048, 2048}}}, -32768, 0);
    testmap_linkWalls();
    ASSERT_GE(walls[3].nextwall, 0) << "yellow's west wall faces the third square";
    for (SectorComponent& group : sectorComponents)
        std::fill(std::begin(group.list), std::end(group.list), int16_t(0));
    highlightGroup({0, 1});
    log.clear();
    // "1", then "b": blue moves.
    ASSERT_EQ(editor_joinHighlightedToBunch(scripted({0, 1})), 1) << testing::PrintToString(log.lines());
    EXPECT_EQ(rorQuestionsAsked,
              (std::vector<std::string>{"Connect yellow ceiling w/ blue floor (1) or (v)ice versa?",
                                        "Move (y)ellow or (b)lue component?"}));
    EXPECT_EQ(walls[4].x, 0) << "blue moved";
    EXPECT_EQ(walls[8].x, -2048) << "the third square stayed";
    EXPECT_EQ(editops_structureFaults(), "");
    EXPECT_EQ(stackFaults(), "");
}

// The same with yellow moving: blue, which stays, was joined to a third square by its first wall, the
// wall right after yellow's last one. Yellow was joined to nothing, so nothing is asked about it.
TEST_F(Ror2DTest, CtrlJLooksOnlyAtTheMovingGroupsOwnWallsForFormerNeighbours) {
    rorEmptyMap();
    testmap_addSector({{{0, 0}, {2048, 0}, {2048, 2048}, {0, 2048}}}, -32768, 0);
    testmap_addSector({{{6144, 0}, {6144, 2048}, {4096, 2048}, {4096, 0}}}, -65536, -32768);
    testmap_addSector({{{6144, 0}, {8192, 0}, {8192, 2048}, {6144, 2048}}}, -65536, -32768);
    testmap_linkWalls();
    ASSERT_EQ(walls[4].nextwall, 11) << "blue's first wall faces the third square";
    highlightGroup({0, 1});
    log.clear();
    // "1", then "y": yellow moves.
    ASSERT_EQ(editor_joinHighlightedToBunch(scripted({0, 0})), 1) << testing::PrintToString(log.lines());
    EXPECT_EQ(rorQuestionsAsked,
              (std::vector<std::string>{"Connect yellow ceiling w/ blue floor (1) or (v)ice versa?",
                                        "Move (y)ellow or (b)lue component?"}));
    EXPECT_EQ(walls[0].x, 4096) << "yellow moved onto blue";
    EXPECT_EQ(walls[8].x, 6144) << "the third square stayed";
    EXPECT_EQ(editops_structureFaults(), "");
    EXPECT_EQ(stackFaults(), "");
}

// A sector whose ceiling is in bunch 0 and whose floor is in bunch 1: the punch asks which way, and the
// answer picks the plane, the level across it and the side of the new bunch.
TEST_F(Ror2DTest, APunchThroughASectorExtendedBothWaysAsksWhichWay) {
    struct Case {
        int32_t answer;
        const char* message; // null: cancelled
        int side;            // of the enclosed sector in the new bunch
    };
    const Case cases[] = {
        {-1, nullptr, 0},
        {0, "Punched loop starting w/ wall 4 into upper sector 3", 0},
        {1, "Punched loop starting w/ wall 4 into lower sector 4", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const PunchMap m = punchMap(0, false);
        const int below = testmap_addSector({{{0, 0}, {8192, 0}, {8192, 8192}, {0, 8192}}}, 0, 16384);
        ASSERT_EQ(below, 4);
        for (int t : {m.s, m.inner, m.inner2})
            yaxSetBunch(t, 1, 1);
        yaxSetBunch(below, 0, 1);
        for (int i = 0; i < 4; ++i) {
            yaxSetNextWall(sectors[m.s].wallptr + i, 1, sectors[below].wallptr + i);
            yaxSetNextWall(sectors[below].wallptr + i, 0, sectors[m.s].wallptr + i);
        }
        yaxRecompute(0);
        ASSERT_EQ(yaxGetBunch(m.s, 0), 0);
        ASSERT_EQ(yaxGetBunch(m.s, 1), 1);
        ASSERT_EQ(stackFaults(), "");
        log.clear();
        const MapSnapshot before = MapSnapshot::take();
        promptAnswer = c.answer;
        promptQuestion.clear();
        RorPrompts prompts = answeredPrompts();
        EXPECT_EQ(editor_punchLoop(prompts, 0), c.message ? 1 : 0);
        EXPECT_EQ(promptQuestion, "Punch loop above (a) or below (z)?");
        if (!c.message) {
            EXPECT_TRUE(MapSnapshot::take() == before);
            continue;
        }
        EXPECT_TRUE(log.logged(c.message)) << testing::PrintToString(log.lines());
        EXPECT_EQ(numsectors, 6);
        EXPECT_EQ(yaxBunchCount, 3);
        const int n = 5;
        EXPECT_EQ(yaxGetBunch(m.inner, c.side), 2);
        EXPECT_EQ(yaxGetBunch(n, 1 - c.side), 2);
        EXPECT_EQ(yaxGetBunch(m.inner, 1 - c.side), c.side == 0 ? 1 : 0) << "the other plane stays";
        EXPECT_EQ(doubleArea(n), 2 * int64_t(2048) * 2048);
        EXPECT_EQ(editops_structureFaults(), "");
        EXPECT_EQ(stackFaults(), "");
    }
}

// Extending a square with only two wall slots left: the outline's trace runs out of slots, and nothing
// is built.
TEST_F(Ror2DTest, AnExtensionBeyondTheWallLimitBuildsNothing) {
    rorEmptyMap();
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}}, -16384, 0);
    ASSERT_NO_FATAL_FAILURE(leaveWallSlots(2));
    highlightGroup({0});
    log.clear();
    const MapSnapshot before = MapSnapshot::take();
    promptAnswer = 0;
    EXPECT_EQ(editor_extendSectors(answerPrompt), 0);
    EXPECT_TRUE(log.logged("Wall limits exceeded while tracing outer loop."))
        << testing::PrintToString(log.lines());
    EXPECT_EQ(numwalls, MAXWALLS - 2);
    EXPECT_EQ(numsectors, 2);
    EXPECT_TRUE(MapSnapshot::take() == before);
    EXPECT_EQ(yaxBunchCount, 0);
}

// Extending a sector parallaxed on both sides: the shared plane loses the parallax bit on the
// highlighted sector and on the new sector, and the new sector's far side keeps the copied bit.
TEST_F(Ror2DTest, TheExtendedPlaneLosesItsParallaxOnBothLevels) {
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        ASSERT_GE(testmap_load(genmap_grid(4), tempDir()), 0);
        sectors[2].ceilingstat |= 1;
        sectors[2].floorstat |= 1;
        // Sector 3 was highlighted with it before: its entry stays behind the list's end, untouched.
        sectors[3].ceilingstat |= 1;
        sectors[3].floorstat |= 1;
        edit2dtest_highlight({2, 3});
        highlightGroup({2});
        ASSERT_EQ(selSectorList[1], 3);
        promptAnswer = side;
        ASSERT_EQ(editor_extendSectors(answerPrompt), 1);
        ASSERT_EQ(numsectors, 5);
        EXPECT_EQ(sectors[3].ceilingstat & 1, 1);
        EXPECT_EQ(sectors[3].floorstat & 1, 1);
        const sector &old = sectors[2], &n = sectors[4];
        EXPECT_EQ((side == 0 ? old.ceilingstat : old.floorstat) & 1, 0);
        EXPECT_EQ((side == 0 ? old.floorstat : old.ceilingstat) & 1, 1);
        EXPECT_EQ((side == 0 ? n.floorstat : n.ceilingstat) & 1, 0);
        EXPECT_EQ((side == 0 ? n.ceilingstat : n.floorstat) & 1, 1);
        EXPECT_EQ(stackFaults(), "");
    }
}

// Two squares at different heights: whichever pair of planes is joined and whichever square moves,
// the moved square goes by the height between the two planes (and its sprite with it), so the planes
// meet; the other square stays where it was.
TEST_F(Ror2DTest, CtrlJMovesTheChosenSquareOntoTheOthersPlane) {
    struct Case {
        int32_t connect, move;                      // answers: 0 "1" / 1 "v"; 0 yellow / 1 blue
        int32_t ceiling0, floor0, ceiling1, floor1; // afterwards
    };
    const Case cases[] = {
        {0, 0, -40000, -7232, -70000, -40000}, // yellow ceiling on blue floor, yellow moves up
        {0, 1, -32768, 0, -62768, -32768},     // blue moves down onto it
        {1, 0, -102768, -70000, -70000, -40000},
        {1, 1, -32768, 0, 0, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.connect << " " << c.move);
        rorEmptyMap();
        testmap_addSector({{{0, 0}, {2048, 0}, {2048, 2048}, {0, 2048}}}, -32768, 0);
        testmap_addSector({{{4096, 0}, {6144, 0}, {6144, 2048}, {4096, 2048}}}, -70000, -40000);
        const int sprite0 = insertsprite(0, 0), sprite1 = insertsprite(1, 0);
        ASSERT_GE(sprite0, 0);
        ASSERT_GE(sprite1, 0);
        sprites[sprite0].z = -1000;
        sprites[sprite1].z = -41000;
        edit2dtest_highlight({0, 1});
        ASSERT_EQ(editor_joinHighlightedToBunch(scripted({c.connect, c.move})), 1);
        EXPECT_EQ(shownLine, "Z differences | yellow ceiling w/ blue floor: 7232, vice versa: 70000");
        EXPECT_EQ(sectors[0].ceilingz, c.ceiling0);
        EXPECT_EQ(sectors[0].floorz, c.floor0);
        EXPECT_EQ(sectors[1].ceilingz, c.ceiling1);
        EXPECT_EQ(sectors[1].floorz, c.floor1);
        EXPECT_EQ(sprites[sprite0].z, -1000 + (c.ceiling0 - -32768));
        EXPECT_EQ(sprites[sprite1].z, -41000 + (c.ceiling1 - -70000));
        EXPECT_EQ(walls[c.move == 0 ? 0 : 4].x, c.move == 0 ? 4096 : 0);
        EXPECT_EQ(yaxGetBunch(0, c.connect == 0 ? 0 : 1), 0);
        EXPECT_EQ(yaxGetBunch(1, c.connect == 0 ? 1 : 0), 0);
        EXPECT_EQ(stackFaults(), "");
        EXPECT_EQ(editops_structureFaults(), "");
    }
}

} // namespace

namespace {

// Every record the constructions change must move its change counter: the renderers keep their own
// copies of the map's records and only look again at a slot whose counter moved.
struct CountedRecords {
    std::vector<sector> sectorRecords;
    std::vector<wall> wallRecords;
    std::vector<sprite> spriteRecords;
    std::vector<uint32_t> sectorCounts, wallCounts, spriteCounts;
    static CountedRecords take() {
        return {{sectors, sectors + MAXSECTORS},
                {walls, walls + MAXWALLS},
                {sprites, sprites + MAXSPRITES},
                {sectorChangeCount, sectorChangeCount + MAXSECTORS},
                {wallChangeCount, wallChangeCount + MAXWALLS},
                {spriteChangeCount, spriteChangeCount + MAXSPRITES}};
    }
};

template <typename Record>
std::string uncountedIn(const char* kind, const std::vector<Record>& before, const Record* now,
                        const std::vector<uint32_t>& countsBefore, const uint32_t* countsNow, int inUse) {
    for (int i = 0; i < inUse; ++i)
        if (memcmp(&before[i], &now[i], sizeof(Record)) != 0 && countsBefore[i] == countsNow[i])
            return std::string(kind) + " " + std::to_string(i) + " changed without its counter";
    return "";
}

// The first record in use that changed since `before` while its counter stayed, empty when none.
std::string uncountedWrites(const CountedRecords& before) {
    std::string fault = uncountedIn("sector", before.sectorRecords, sectors, before.sectorCounts,
                                    sectorChangeCount, numsectors);
    if (fault.empty())
        fault = uncountedIn("wall", before.wallRecords, walls, before.wallCounts, wallChangeCount, numwalls);
    if (fault.empty())
        fault = uncountedIn("sprite", before.spriteRecords, sprites, before.spriteCounts, spriteChangeCount,
                            MAXSPRITES);
    return fault;
}

TEST_F(Ror2DTest, TheConstructionsMoveTheChangeCounterOfEveryRecordTheyWrite) {
    {
        SCOPED_TRACE("extension");
        ASSERT_GE(testmap_load(genmap_grid(16, 1024, 4), tempDir()), 0);
        highlightGroup({5, 6, 9, 10});
        const CountedRecords before = CountedRecords::take();
        promptAnswer = 0;
        ASSERT_EQ(editor_extendSectors(answerPrompt), 1);
        EXPECT_EQ(uncountedWrites(before), "");
    }
    {
        SCOPED_TRACE("sandwich");
        loadStack(tempDir(), 0, 16384, 32768);
        highlightGroup({1});
        const CountedRecords before = CountedRecords::take();
        promptAnswer = 1;
        ASSERT_EQ(editor_extendSectors(answerPrompt), 1);
        EXPECT_EQ(uncountedWrites(before), "");
    }
    {
        SCOPED_TRACE("punch");
        punchMap(0, false);
        const CountedRecords before = CountedRecords::take();
        promptAnswer = 0;
        RorPrompts prompts = answeredPrompts();
        ASSERT_EQ(editor_punchLoop(prompts, 0), 1);
        EXPECT_EQ(uncountedWrites(before), "");
    }
    {
        SCOPED_TRACE("Ctrl+J move");
        stackedYellowAndBlue(false);
        edit2dtest_sprite(1, 5000, 1000, -40000);
        const CountedRecords before = CountedRecords::take();
        ASSERT_EQ(editor_joinHighlightedToBunch(scripted({})), 1);
        ASSERT_EQ(walls[4].x, 0); // blue moved
        EXPECT_EQ(uncountedWrites(before), "");
    }
    {
        // Groups of two sectors each, blue joined to a fifth sector that is not highlighted: the walls of
        // both sectors of the moving group, the sprites of its second sector, and the neighbour's wall
        // joined again to blue when the highlights go are written too.
        SCOPED_TRACE("Ctrl+J move of two-sector groups");
        rorEmptyMap();
        testmap_addSector({{{0, 0}, {1024, 0}, {1024, 2048}, {0, 2048}}}, -32768, 0);
        testmap_addSector({{{1024, 0}, {2048, 0}, {2048, 2048}, {1024, 2048}}}, -32768, 0);
        testmap_addSector({{{4096, 0}, {5120, 0}, {5120, 2048}, {4096, 2048}}}, -65536, -32768);
        testmap_addSector({{{5120, 0}, {6144, 0}, {6144, 2048}, {5120, 2048}}}, -65536, -32768);
        testmap_addSector({{{6144, 0}, {8192, 0}, {8192, 2048}, {6144, 2048}}}, -65536, -32768);
        testmap_linkWalls();
        edit2dtest_sprite(1, 1500, 1000, -1000);
        highlightGroup({0, 1, 2, 3});
        ASSERT_EQ(walls[sectors[3].wallptr + 1].nextwall, -1); // cut from the fifth sector
        const CountedRecords before = CountedRecords::take();
        // "1": yellow ceiling with blue floor; "y": yellow moves.
        ASSERT_EQ(editor_joinHighlightedToBunch(scripted({0, 0})), 1);
        ASSERT_EQ(walls[sectors[1].wallptr].x, 5120); // yellow moved
        EXPECT_EQ(walls[sectors[3].wallptr + 1].nextsector, 4) << "blue is joined to its neighbour again";
        EXPECT_EQ(uncountedWrites(before), "");
        EXPECT_EQ(editops_structureFaults(), "");
    }
}

} // namespace
