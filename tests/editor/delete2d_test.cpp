#include "editor/mapops/delete2d.h"

#include "editor/services/corruptcheck.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "editor/mapops/pointinsert.h"
#include "editor/mapops/wallblocks.h"
#include "editor/mapops/wallpoints.h"
#include "engine/files/vfs.h"
#include "engine/map/mapfile.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "tests/editor/commands2d_testutil.h"
#include "tests/editor/editops_testutil.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

#include <algorithm>
#include <vector>

namespace {

class Delete2dTest : public EditOpsTest {};

std::vector<int> questionsAsked;
int sectorToDelete = -1;
bool answer(int sectnum, const char* question) {
    EXPECT_STREQ(question, "Delete this sector? (Y/N)");
    questionsAsked.push_back(sectnum);
    return sectnum == sectorToDelete;
}

void highlightSectors(std::initializer_list<int> list) {
    for (int s : list)
        highlightSetBit(selSectors, s, true);
    updatehighlightsector();
}

// Walls with a partner wall.
int twoSidedWalls() {
    int count = 0;
    for (int w = 0; w < numwalls; ++w)
        count += walls[w].nextwall >= 0;
    return count;
}

// The first corner of each sector, naming the sectors that are left.
std::vector<TestPoint> sectorCorners() {
    std::vector<TestPoint> corners;
    for (int s = 0; s < numsectors; ++s)
        corners.push_back({walls[sectors[s].wallptr].x, walls[sectors[s].wallptr].y});
    return corners;
}

TEST_F(Delete2dTest, DeletingAStackedSectorDissolvesItsBunchesOnBothSides) {
    ASSERT_GE(testmap_load(genmap_stackedStoreys(3), tempDir()), 0);
    ASSERT_EQ(yaxBunchCount, 2);
    // Every level shown: the openings of the upper storeys are not greyed out.
    std::fill(std::begin(yaxGraySectors), std::end(yaxGraySectors), 0);
    std::fill(std::begin(yaxGrayWalls), std::end(yaxGrayWalls), 0);
    // The three openings (sectors 1, 3, 5) lie under the pointer: each is offered in turn.
    questionsAsked.clear();
    sectorToDelete = 3;
    EXPECT_EQ(editor_deleteSectorsAtPointer(edit2d_pointer(0, 0), answer), 1);
    EXPECT_EQ(questionsAsked, (std::vector<int>{1, 3}));
    EXPECT_STREQ(statusLineText, "Sector deleted.");
    EXPECT_EQ(numsectors, 5);
    for (int s = 0; s < numsectors; ++s) {
        EXPECT_EQ(yaxGetBunch(s, 0), -1) << s;
        EXPECT_EQ(yaxGetBunch(s, 1), -1) << s;
    }
    EXPECT_EQ(yaxBunchCount, 0);
    EXPECT_EQ(editor_checkCorruption(4, 0), 0);
}

// The openings of three storeys all lie under the pointer; only the one on the level being edited counts.
// Seen from the lowest storey the greyed openings are numbered above the visible one, seen from the
// highest below it, so the first opening in index order is a greyed one.
TEST_F(Delete2dTest, GreyedOutSectorsAreNeitherCountedNorDeleted) {
    const TestPoint ring = {-2048, -2048}, opening = {-1024, -1024};
    struct Case {
        const char* name;
        int32_t cameraZ;
        std::vector<int> greyed;
        std::vector<TestPoint> left; // first corner of each sector left
        std::vector<int> ceilingBunches, floorBunches;
        std::vector<int> greyedAfter; // the grey-out as the storeys' heights give it after the renumbering
    };
    const Case cases[] = {
        {"from the lowest storey",
         -1024,
         {3, 5},
         {ring, ring, opening, ring, opening},
         {-1, -1, 0, -1, -1},
         {-1, -1, -1, -1, 0},
         {4}},
        {"from the highest storey",
         -5000,
         {1, 3},
         {ring, opening, ring, opening, ring},
         {-1, 0, -1, -1, -1},
         {-1, -1, -1, 0, -1},
         {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(testmap_load(genmap_stackedStoreys(3), tempDir()), 0);
        editorPos.z = c.cameraZ;
        yaxUpdateEditorMask(c.cameraZ);
        for (int s = 0; s < numsectors; ++s)
            ASSERT_EQ(highlightBit(yaxGraySectors, s),
                      std::find(c.greyed.begin(), c.greyed.end(), s) != c.greyed.end())
                << s;
        questionsAsked.clear();
        EXPECT_EQ(editor_deleteSectorsAtPointer(edit2d_pointer(0, 0), answer), 1);
        EXPECT_TRUE(questionsAsked.empty());
        EXPECT_EQ(sectorCorners(), c.left);
        for (int s = 0; s < numsectors; ++s) {
            EXPECT_EQ(yaxGetBunch(s, 0), c.ceilingBunches[size_t(s)]) << s;
            EXPECT_EQ(yaxGetBunch(s, 1), c.floorBunches[size_t(s)]) << s;
        }
        // Seen from the lowest storey the deleted opening was numbered below the greyed ones: the marks
        // move down with their sectors and walls (the opening of the middle storey, no longer joined
        // below, is shown again).
        for (int s = 0; s < numsectors; ++s) {
            const bool greyed =
                std::find(c.greyedAfter.begin(), c.greyedAfter.end(), s) != c.greyedAfter.end();
            EXPECT_EQ(highlightBit(yaxGraySectors, s), greyed) << s;
            for (int w = sectors[s].wallptr; w < sectors[s].wallptr + sectors[s].wallnum; ++w)
                EXPECT_EQ(highlightBit(yaxGrayWalls, w), greyed) << s << " wall " << w;
        }
    }
}

TEST_F(Delete2dTest, EveryNoLeavesTheMapAlone) {
    ASSERT_GE(testmap_load(genmap_stackedStoreys(2), tempDir()), 0);
    std::fill(std::begin(yaxGraySectors), std::end(yaxGraySectors), 0);
    const MapSnapshot before = MapSnapshot::take();
    sectorToDelete = -1;
    questionsAsked.clear();
    EXPECT_EQ(editor_deleteSectorsAtPointer(edit2d_pointer(0, 0), answer), 0);
    EXPECT_EQ(questionsAsked.size(), 2u);
    EXPECT_TRUE(MapSnapshot::take() == before);
}

TEST_F(Delete2dTest, NoSectorUnderThePointerDeletesNothing) {
    testmap_grid(2, 1, 1024);
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(editor_deleteSectorsAtPointer(edit2d_pointer(5000, 5000), nullptr), 0);
    EXPECT_TRUE(MapSnapshot::take() == before);
}

TEST_F(Delete2dTest, APointerOffTheHighlightsDeletesOnlyItsSector) {
    // The highlighted sectors are cut off from their neighbours, as in the 2D mode; the deleted sector
    // lies behind both of them, so it moves their walls down and renumbers what lies after it.
    testmap_grid(3, 3, 1024);
    highlightSectors({0, 4});
    editor_detachHighlightedSectors(0);
    ASSERT_EQ(twoSidedWalls(), 24 - 2 * 6);
    EXPECT_EQ(editor_deleteSectorsAtPointer(edit2d_pointer(2500, 500), nullptr), 1); // sector 2
    EXPECT_STREQ(statusLineText, "Sector deleted.");
    EXPECT_EQ(sectorCorners(), (std::vector<TestPoint>{{0, 0},
                                                       {1024, 0},
                                                       {0, 1024},
                                                       {1024, 1024},
                                                       {2048, 1024},
                                                       {0, 2048},
                                                       {1024, 2048},
                                                       {2048, 2048}}));
    EXPECT_EQ(selSectorCount, -1);
    EXPECT_EQ(editops_structureFaults(), "");
    // The highlight went, so its sectors are joined again: every shared edge of the eight cells but the
    // two that bordered the deleted one, on both sides, and the same in the saved file.
    EXPECT_EQ(twoSidedWalls(), 20);
    const std::string path = tempDir() + "/after.map";
    const int32_t start[3] = {0, 0, 0};
    ASSERT_EQ(engineWriteMap(path.c_str(), start, 0, 0), 0);
    int32_t position[3];
    int16_t angle, sect;
    pathsearchmode = 1;
    ASSERT_GE(engineReadMap(path.c_str(), MAPREAD_SKIP_EXTRAS | MAPREAD_SKIP_LUSTER, position, &angle, &sect),
              0);
    EXPECT_EQ(twoSidedWalls(), 20);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_F(Delete2dTest, DeletingHighlightedSectorsLeavesTheirNeighboursOneSidedTowardsThem) {
    testmap_grid(3, 3, 1024);
    highlightSectors({4});
    editor_detachHighlightedSectors(0);
    EXPECT_EQ(editor_deleteSectorsAtPointer(edit2d_pointer(1500, 1500), nullptr), 1);
    EXPECT_STREQ(statusLineText, "Highlighted sectors deleted.");
    EXPECT_EQ(numsectors, 8);
    EXPECT_EQ(twoSidedWalls(), 24 - 8);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_F(Delete2dTest, LeftShiftDeletesTheHighlightedSectorsWhereverThePointerIs) {
    testmap_grid(3, 1, 1024);
    highlightSectors({0, 2});
    Command2D c = edit2d_pointer(9000, 9000);
    c.leftShift = true;
    EXPECT_EQ(editor_deleteSectorsAtPointer(c, nullptr), 2);
    EXPECT_STREQ(statusLineText, "Highlighted sectors deleted.");
    EXPECT_EQ(sectorCorners(), (std::vector<TestPoint>{{1024, 0}}));
}

TEST_F(Delete2dTest, HighlightedSectorsThreeAndSevenBothGo) {
    testmap_grid(3, 3, 1024);
    highlightSectors({3, 7});
    EXPECT_EQ(editor_deleteSectorsAtPointer(edit2d_pointer(500, 1500), nullptr), 2); // in sector 3
    EXPECT_EQ(sectorCorners(),
              (std::vector<TestPoint>{
                  {0, 0}, {1024, 0}, {2048, 0}, {1024, 1024}, {2048, 1024}, {0, 2048}, {2048, 2048}}));
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_F(Delete2dTest, DeletingASectorEndsTheDrawingAndClearsTheHighlights) {
    testmap_grid(2, 1, 1024);
    newnumwalls = numwalls;
    editor_addDrawnPoint(5000, 5000);
    highlightSetBit(selWalls, 5, true);
    updatehighlight();
    circleWall = 6;
    editor_deleteSectorsAtPointer(edit2d_pointer(500, 500), nullptr);
    EXPECT_EQ(newnumwalls, -1);
    EXPECT_EQ(selWallSpriteCount, -1);
    EXPECT_EQ(selSectorCount, -1);
    EXPECT_EQ(circleWall, -1);
    EXPECT_EQ(mapChanged, 1);
}

TEST_F(Delete2dTest, DeletingASpriteKeepsTheOtherHighlights) {
    testmap_grid(1, 1, 1024);
    const int a = insertsprite(0, 0), b = insertsprite(0, 0);
    highlightSetBit(selSprites, a, true);
    highlightSetBit(selSprites, b, true);
    highlightSetBit(selWalls, 2, true);
    updatehighlight();
    EXPECT_EQ(editor_deleteSpriteAt(a), 1);
    EXPECT_STREQ(statusLineText, "Sprite deleted.");
    ASSERT_EQ(selWallSpriteCount, 2);
    EXPECT_EQ(selWallSpriteList[0], 2);
    EXPECT_EQ(selWallSpriteList[1], b | 0x4000);
}

// Under the selection lock the pointer keeps naming a sprite after it is gone.
TEST_F(Delete2dTest, ASpriteAlreadyDeletedIsNotReportedAgain) {
    testmap_grid(1, 1, 1024);
    const int a = insertsprite(0, 0);
    EXPECT_EQ(editor_deleteSpriteAt(a), 1);
    statusLineText[0] = 0;
    EXPECT_EQ(editor_deleteSpriteAt(a), 0);
    EXPECT_STREQ(statusLineText, "");
}

TEST_F(Delete2dTest, DeletingAPointOfTheBoxLeavesATriangleOfHalfItsArea) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    const int64_t area = edit2d_twiceArea(0);
    EXPECT_EQ(editor_deletePointAt(1), 1);
    EXPECT_STREQ(statusLineText, "Point deleted");
    EXPECT_EQ(numwalls, 3);
    EXPECT_EQ(edit2d_twiceArea(0), area / 2);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_F(Delete2dTest, TheLastPointOfTheFirstLoopCanGo) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    ASSERT_EQ(walls[3].point2, 0);
    EXPECT_EQ(editor_deletePointAt(3), 1);
    EXPECT_EQ(numwalls, 3);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_F(Delete2dTest, TrianglesKeepTheirPoints) {
    LogCapture log;
    log.attach();
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}}});
    testmap_addSector({{{1024, 0}, {2048, 0}, {2048, 1024}, {1024, 1024}}});
    testmap_linkWalls(); // the triangle's right wall is two-sided
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(editor_deletePointAt(0), 0);
    EXPECT_EQ(editor_deletePointAt(6), 0); // the square's point, but its partner's sector is the triangle
    EXPECT_EQ(editor_deletePointAt(99), 0);
    EXPECT_TRUE(MapSnapshot::take() == before);
    EXPECT_EQ(mapChanged, 1);
    // Refused before anything moves: no wall is offered for removal.
    EXPECT_FALSE(log.contains("would leave")) << testing::PrintToString(log.lines());
}

TEST_F(Delete2dTest, AThreeWallHoleKeepsItsPoints) {
    LogCapture log;
    log.attach();
    testmap_addSector(
        {{{-2048, -2048}, {2048, -2048}, {2048, 2048}, {-2048, 2048}}, {{0, 0}, {0, 512}, {512, 0}}});
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(editor_deletePointAt(4), 0);
    EXPECT_TRUE(MapSnapshot::take() == before);
    EXPECT_FALSE(log.contains("would leave")) << testing::PrintToString(log.lines());
}

TEST_F(Delete2dTest, DOnThePointOfWallZeroDeletesIt) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    Command2D c = edit2d_pointer(0, 0);
    c.pointHighlight = 0;
    EXPECT_EQ(editor_deleteKey2D(c, false, nullptr), 1);
    EXPECT_EQ(numwalls, 3);
    EXPECT_EQ(editops_structureFaults(), "");
}

TEST_F(Delete2dTest, ADrawingSurvivesAPointDeletion) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    newnumwalls = numwalls;
    editor_addDrawnPoint(5000, 5000);
    editor_addDrawnPoint(6000, 5000);
    EXPECT_EQ(editor_deletePointAt(1), 1);
    ASSERT_EQ(numwalls, 3);
    EXPECT_EQ(newnumwalls, 5);
    EXPECT_EQ(walls[3].x, 5000);
    EXPECT_EQ(walls[4].x, 6000);
}

TEST_F(Delete2dTest, TheKeysChooseWhatToDelete) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    const int sprite = insertsprite(0, 0);
    Command2D c = edit2d_pointer(0, 0);
    c.pointHighlight = 1;
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(editor_deleteKey2D(c, true, nullptr), 0); // Delete alone on a point
    EXPECT_TRUE(MapSnapshot::take() == before);
    c.shift = true;
    EXPECT_EQ(editor_deleteKey2D(c, true, nullptr), 1); // Shift+Delete deletes it
    EXPECT_EQ(numwalls, 3);
    c.shift = false;
    c.pointHighlight = int16_t(sprite | 0x4000);
    EXPECT_EQ(editor_deleteKey2D(c, true, nullptr), 1);
    EXPECT_EQ(Numsprites, 0);
    c.ctrl = true; // Ctrl: the sector under the pointer, whatever the point under it
    c.pointHighlight = 0;
    EXPECT_EQ(editor_deleteKey2D(c, false, nullptr), 1);
    EXPECT_EQ(numsectors, 0);
    EXPECT_EQ(numwalls, 0);
}

TEST_F(Delete2dTest, CtrlWithNoSectorUnderThePointerDeletesNothingElse) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    Command2D c = edit2d_pointer(9000, 9000);
    c.ctrl = true;
    c.pointHighlight = 1;
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(editor_deleteKey2D(c, false, nullptr), 0);
    EXPECT_TRUE(MapSnapshot::take() == before);
}

// A pointer test that answers yes for any sector number: only the map's own sectors may be offered.
int anySectorNumber(int) {
    return 1;
}

TEST_F(Delete2dTest, OnlyTheMapsSectorsAreOffered) {
    testmap_grid(2, 1, 1024);
    Command2D c = edit2d_pointer(500, 500);
    c.pointerInSector = anySectorNumber;
    sectorToDelete = -1;
    questionsAsked.clear();
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(editor_deleteSectorsAtPointer(c, answer), 0);
    EXPECT_EQ(questionsAsked, (std::vector<int>{0, 1}));
    EXPECT_TRUE(MapSnapshot::take() == before);
    // One sector in the map: the only one under the pointer, deleted without a question.
    mapdata_clear();
    testmap_grid(1, 1, 1024);
    questionsAsked.clear();
    EXPECT_EQ(editor_deleteSectorsAtPointer(c, answer), 1);
    EXPECT_TRUE(questionsAsked.empty());
    EXPECT_EQ(numsectors, 0);
}

// The point two squares share (sector 1's wall 7, whose partner is sector 0's wall 1) goes from both:
// two triangles meeting at a corner are left.
TEST_F(Delete2dTest, ThePointTwoSquaresShareGoesFromBoth) {
    testmap_grid(2, 1, 1024, -524288, 523264);
    ASSERT_EQ(walls[7].nextwall, 1);
    EXPECT_EQ(editor_deletePointAt(7), 1);
    EXPECT_EQ(numwalls, 6);
    EXPECT_EQ(sectors[0].wallnum, 3);
    EXPECT_EQ(sectors[1].wallnum, 3);
    EXPECT_EQ(edit2d_twiceArea(0), int64_t(1024) * 1024);
    EXPECT_EQ(edit2d_twiceArea(1), int64_t(1024) * 1024);
    EXPECT_EQ(twoSidedWalls(), 0);
    EXPECT_EQ(editops_structureFaults(), "");
}

// With no walls in the map Ctrl is no sector deletion: D deletes the sprite under the pointer.
TEST_F(Delete2dTest, CtrlDOnAMapWithoutWallsDeletesTheSprite) {
    const int sprite = insertsprite(0, 0);
    ASSERT_GE(sprite, 0);
    Command2D c = edit2d_pointer(0, 0);
    c.ctrl = true;
    c.pointHighlight = int16_t(sprite | 0x4000);
    EXPECT_EQ(editor_deleteKey2D(c, false, nullptr), 1);
    EXPECT_EQ(Numsprites, 0);
    EXPECT_STREQ(statusLineText, "Sprite deleted.");
}

// Another sector already holds a wall of no length and has only three walls: deleting the box's point
// is refused when the collapsed walls are removed, and the dragged point goes back where it was.
TEST_F(Delete2dTest, ARefusedPointDeletionPutsThePointBack) {
    LogCapture log;
    log.attach();
    const int32_t x = -524288, y = 520000;
    testmap_addSector({{{x, y}, {x + 4096, y}, {x + 4096, y + 4096}, {x, y + 4096}}});
    testmap_addSector({{{x + 8192, y}, {x + 9216, y}, {x + 9216, y}}}); // wall 5 has no length
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(editor_deletePointAt(1), 0);
    EXPECT_TRUE(log.logged("Deleting wall 5 would leave sector 1 with 2 walls."))
        << testing::PrintToString(log.lines());
    EXPECT_TRUE(MapSnapshot::take() == before);
    EXPECT_EQ(mapChanged, 1);
}

} // namespace
