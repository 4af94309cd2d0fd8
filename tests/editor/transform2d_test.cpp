#include "editor/mapops/transform2d.h"

#include "editor/mapops/sectorops.h"
#include "editor/services/corruptcheck.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "engine/core/tables.h"
#include "engine/map/ror.h"
#include "tests/editor/edit2d_testutil.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

class Transform2dTest : public EditOpsTest {
protected:
    void SetUp() override {
        EditOpsTest::SetUp();
        log.attach();
    }
    LogCapture log{LOG_INFO};
};

// One rectangle sector whose walls carry the pictures 10, 11, 12, 13.
void rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const int s = testmap_addSector({{{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}});
    for (int k = 0; k < 4; ++k)
        walls[sectors[s].wallptr + k].picnum = int16_t(10 + k);
}

struct Segment {
    int32_t x1, y1, x2, y2;
};
Segment segmentOf(int w) {
    return {walls[w].x, walls[w].y, walls[walls[w].point2].x, walls[walls[w].point2].y};
}
int wallWithPicture(int picnum) {
    for (int w = 0; w < numwalls; ++w)
        if (walls[w].picnum == picnum) return w;
    return -1;
}

TEST_F(Transform2dTest, AFlippedRectangleKeepsItsAreaWindingAndEachWallOnItsMirroredSegment) {
    for (int inX : {1, 0}) {
        SCOPED_TRACE(inX);
        numsectors = numwalls = 0;
        rectangle(0, 0, 2048, 1024);
        std::array<Segment, 4> before;
        for (int k = 0; k < 4; ++k)
            before[k] = segmentOf(wallWithPicture(10 + k));
        const int64_t area = edit2dtest_sectorArea2(0);
        edit2dtest_highlight({0});
        editor_flipHighlightedSectors(inX, 0, 0);
        EXPECT_STREQ(statusLineText, "Selected sector(s) flipped");
        EXPECT_EQ(mapChanged, 1);
        EXPECT_EQ(edit2dtest_sectorArea2(0), area);
        EXPECT_EQ(edit2dtest_windingFaults(), "");
        EXPECT_EQ(editops_structureFaults(), "");
        EXPECT_EQ(walls[sectors[0].wallptr].picnum, 10); // the loop keeps its first wall
        // The centre is (1024, 512): the mirror of a wall runs backwards over the mirrored points.
        for (int k = 0; k < 4; ++k) {
            const Segment now = segmentOf(wallWithPicture(10 + k)), old = before[k];
            const Segment expected = inX ? Segment{2048 - old.x2, old.y2, 2048 - old.x1, old.y1}
                                         : Segment{old.x2, 1024 - old.y2, old.x1, 1024 - old.y1};
            EXPECT_EQ(now.x1, expected.x1) << k;
            EXPECT_EQ(now.y1, expected.y1) << k;
            EXPECT_EQ(now.x2, expected.x2) << k;
            EXPECT_EQ(now.y2, expected.y2) << k;
        }
    }
}

TEST_F(Transform2dTest, TheFlipCentreSnapsToTheGrid) {
    struct Case {
        int inX, gridLevel;
        int32_t min, max; // of x (inX) or y afterwards
    };
    // The points average (800, 500); a 1024-unit grid (level 1) rounds that to (1024, 0).
    // Level 3 (256 units) rounds 800 to 768.
    const Case cases[] = {
        {1, 0, 0, 1600}, {1, 1, 448, 2048}, {0, 0, 0, 1000}, {0, 1, -1000, 0}, {1, 3, -64, 1536}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gridLevel);
        numsectors = numwalls = 0;
        rectangle(0, 0, 1600, 1000);
        edit2dtest_highlight({0});
        editor_flipHighlightedSectors(c.inX, 0, c.gridLevel);
        int32_t lo = INT32_MAX, hi = INT32_MIN;
        for (int w = 0; w < 4; ++w) {
            lo = std::min(lo, c.inX ? walls[w].x : walls[w].y);
            hi = std::max(hi, c.inX ? walls[w].x : walls[w].y);
        }
        EXPECT_EQ(lo, c.min);
        EXPECT_EQ(hi, c.max);
    }
}

TEST_F(Transform2dTest, SpritesTurnAndMirrorWithTheFlip) {
    struct Case {
        int inX, mirror;
        uint16_t cstat;
        int16_t ang;
        int16_t expectedAng;
        uint16_t expectedCstat;
    };
    const Case cases[] = {
        {1, 0, 0, 0, 1024, 0},         {0, 0, 0, 0, 0, 0},           {1, 0, 0, 256, 768, 0},
        {0, 0, 0, 256, 1792, 0},       {1, 1, 0, 0, 1024, 0},        {1, 1, 0x10, 0, 1024, 0x14},
        {0, 1, 0x20, 512, 1536, 0x24}, {1, 1, 0x14, 100, 924, 0x10}, {0, 1, 0x31, 0, 0, 0x35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inX << c.mirror << " " << c.cstat << " " << c.ang);
        numsectors = numwalls = 0;
        spriteListsReset();
        rectangle(0, 0, 2048, 1024);
        const int i = edit2dtest_sprite(0, 100, 200, 0, c.ang, c.cstat);
        edit2dtest_highlight({0});
        editor_flipHighlightedSectors(c.inX, c.mirror, 0);
        EXPECT_EQ(sprites[i].ang, c.expectedAng);
        EXPECT_EQ(sprites[i].cstat, c.expectedCstat);
        EXPECT_EQ(sprites[i].x, c.inX ? 1948 : 100);
        EXPECT_EQ(sprites[i].y, c.inX ? 200 : 824);
        // Mirroring toggles the walls' x-flip bit.
        EXPECT_EQ(walls[0].cstat, c.mirror ? 8 : 0);
    }
}

TEST_F(Transform2dTest, BunchesMustBeHighlightedWhole) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0);
    struct Case {
        std::vector<int> highlighted;
        int complete;
    };
    const Case cases[] = {{{0}, 0}, {{1}, 0}, {{0, 1}, 1}, {{}, 1}};
    for (const Case& c : cases) {
        memset(selSectors, 0, sizeof selSectors);
        for (int s : c.highlighted)
            highlightSetBit(selSectors, s, true);
        updatehighlightsector();
        EXPECT_EQ(editor_highlightedBunchesComplete(), c.complete);
    }

    edit2dtest_highlight({0});
    const MapSnapshot before = MapSnapshot::take();
    editor_flipHighlightedSectors(1, 0, 0);
    EXPECT_STREQ(statusLineText, "To flip extended sectors, all sectors of a bunch must be selected");
    EXPECT_TRUE(MapSnapshot::take() == before);
    EXPECT_EQ(editor_rotateHighlightedSectors(512, 0), -1);
    EXPECT_STREQ(statusLineText, "To rotate ext. sectors, all sectors of a bunch must be selected");
    EXPECT_TRUE(MapSnapshot::take() == before);
    // The comma key's step rotation: refused the same way, and no angle reported as turned.
    statusLineText[0] = 0;
    EXPECT_EQ(editor_stepRotateHighlightedSectors(1, 0, 0, 0, nullptr), -1);
    EXPECT_STREQ(statusLineText, "To rotate ext. sectors, all sectors of a bunch must be selected");
    EXPECT_TRUE(MapSnapshot::take() == before);
    EXPECT_EQ(sectorRotationTotal, 0);
    // With no sector highlighted nothing turns, and no angle is reported as turned.
    edit2dtest_highlight({});
    EXPECT_EQ(editor_rotateHighlightedSectors(512, 0), -1);
    EXPECT_EQ(editor_stepRotateHighlightedSectors(1, 0, 0, 0, nullptr), -1);
    EXPECT_TRUE(MapSnapshot::take() == before);

    // The whole stack flips, and every stacked wall still names the wall right above or below it.
    edit2dtest_highlight({0, 1});
    editor_flipHighlightedSectors(0, 1, 0);
    EXPECT_STREQ(statusLineText, "Selected sector(s) flipped");
    int links = 0;
    for (int w = 0; w < numwalls; ++w) {
        const int up = yaxGetNextWall(w, 0);
        if (up < 0) continue;
        ++links;
        EXPECT_EQ(yaxGetNextWall(up, 1), w);
        EXPECT_EQ(walls[up].x, walls[w].x);
        EXPECT_EQ(walls[up].y, walls[w].y);
        EXPECT_EQ(walls[walls[up].point2].x, walls[walls[w].point2].x);
    }
    EXPECT_EQ(links, 4);
}

// A neighbour that stays joined to a flipped sector must end up joined to the wall that now lies on the
// shared segment, not to the wall that had the old index.
TEST_F(Transform2dTest, AJoinedNeighbourIsRejoinedToTheWallNowOnTheSharedSegment) {
    // Two rooms side by side, the left one flipped; then two rooms one above the other, where the
    // flipped lower room's wall is joined to the upper room's wall 0.
    for (int layout = 0; layout < 2; ++layout) {
        SCOPED_TRACE(layout);
        numsectors = numwalls = 0;
        if (layout == 0) {
            testmap_addSector({{{-2048, -1024}, {0, -1024}, {0, 1024}, {-2048, 1024}}});
            testmap_addSector({{{0, -1024}, {2048, -1024}, {2048, 1024}, {0, 1024}}});
        } else {
            testmap_addSector({{{0, 1024}, {1024, 1024}, {1024, 2048}, {0, 2048}}});
            testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
        }
        testmap_linkWalls();
        edit2dtest_highlight({layout == 0 ? 0 : 1});
        for (int inX : {1, 0}) {
            editor_flipHighlightedSectors(inX, 0, 0);
            EXPECT_EQ(editops_structureFaults(), "");
            EXPECT_EQ(editor_checkCorruption(4, 0), 0);
            // The square flipped onto itself, so the shared wall is red again.
            int red = 0;
            for (int w = 0; w < numwalls; ++w)
                red += walls[w].nextwall >= 0;
            EXPECT_EQ(red, 2);
        }
    }
}

// Highlights the whole map (nothing to detach from) or a group detached from the rest.
void transformHighlightGroup(bool whole) {
    if (whole) {
        edit2dtest_highlightAll();
    } else {
        edit2dtest_highlight({0, 1, 4});
        editor_detachHighlightedSectors(0);
    }
}

TEST_F(Transform2dTest, TwoFlipsTwoMirroredFlipsAndFourQuarterTurnsGiveTheMapBackByteForByte) {
    GenMap map = genmap_roomsCorridorsPillars(2, 2);
    genmap_fillSprites(map, 40);
    for (auto& s : map.sprites)
        s.cstat = uint16_t((&s - map.sprites.data()) % 3 * 0x10);
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    for (bool whole : {true, false}) {
        SCOPED_TRACE(whole);
        transformHighlightGroup(whole);
        const MapSnapshot start = MapSnapshot::take();
        // About a grid-snapped centre: the average of the flipped points moves by the truncation of the
        // first average, which the grid absorbs.
        for (int gridLevel : {3, 6}) {
            editor_flipHighlightedSectors(1, 0, gridLevel);
            EXPECT_FALSE(MapSnapshot::take() == start);
            editor_flipHighlightedSectors(1, 0, gridLevel);
            EXPECT_TRUE(MapSnapshot::take() == start) << "x flips, grid " << gridLevel;
            editor_flipHighlightedSectors(0, 1, gridLevel);
            EXPECT_EQ(edit2dtest_windingFaults(), "");
            editor_flipHighlightedSectors(0, 1, gridLevel);
            EXPECT_TRUE(MapSnapshot::take() == start) << "mirrored y flips, grid " << gridLevel;
        }
        for (int turn = 0; turn < 4; ++turn) {
            EXPECT_EQ(editor_rotateHighlightedSectors(512, 3), 0);
            EXPECT_EQ(edit2dtest_windingFaults(), "");
            EXPECT_EQ(editops_structureFaults(), "");
        }
        EXPECT_TRUE(MapSnapshot::take() == start) << "quarter turns";
        EXPECT_EQ(sectorRotationTotal, 0);
    }
}

// Points half a million units from the centre: every product passes 32 bits.
TEST_F(Transform2dTest, RotationWorksAcrossTheWholeCoordinateRange) {
    rectangle(499000, -1000, 501000, 1000);
    rectangle(-501000, -1000, -499000, 1000);
    spriteListsReset();
    const int i = edit2dtest_sprite(0, 500000, 0, 0, 100);
    const std::vector<wall> before(walls, walls + numwalls);
    edit2dtest_highlight({0, 1});
    EXPECT_EQ(editor_rotateHighlightedSectors(512, 0), 0); // about (0, 0)
    for (int w = 0; w < numwalls; ++w) {
        EXPECT_EQ(walls[w].x, -before[w].y) << w;
        EXPECT_EQ(walls[w].y, before[w].x) << w;
    }
    EXPECT_EQ(sprites[i].x, 0);
    EXPECT_EQ(sprites[i].y, 500000);
    EXPECT_EQ(sprites[i].ang, 612);
    EXPECT_EQ(edit2dtest_windingFaults(), "");
}

int32_t transformAnswer;
int32_t askAnswer(const char* prompt, int32_t, int32_t, int32_t) {
    EXPECT_STREQ(prompt, "Rotation QUARN angle: ");
    return transformAnswer;
}

TEST_F(Transform2dTest, StepRotationOfHighlightedSectors) {
    struct Direction {
        int period, comma, wheelUp, wheelDown, d;
    };
    const Direction directions[] = {{1, 0, 0, 0, -1}, {0, 1, 0, 0, 1},  {0, 0, 1, 0, -1},
                                    {0, 0, 0, 1, 1},  {1, 1, 0, 0, -1}, {0, 0, 0, 0, 0}};
    for (const Direction& c : directions)
        EXPECT_EQ(editor_stepRotationDirection(c.period, c.comma, c.wheelUp, c.wheelDown), c.d);

    rectangle(0, 0, 2048, 1024);
    edit2dtest_highlight({0});
    // Comma: a quarter turn about the wall-point average (1024, 512).
    EXPECT_EQ(editor_stepRotateHighlightedSectors(1, 0, 0, 0, nullptr), 512);
    EXPECT_EQ(walls[0].x, 1536);
    EXPECT_EQ(walls[0].y, -512);
    EXPECT_EQ(sectorRotationTotal, 512);

    // Alt asks; 0 changes nothing.
    const MapSnapshot before = MapSnapshot::take();
    transformAnswer = 0;
    EXPECT_EQ(editor_stepRotateHighlightedSectors(1, 1, 0, 0, askAnswer), -1);
    EXPECT_STREQ(statusLineText, " ");
    EXPECT_TRUE(MapSnapshot::take() == before);
    // A negative answer turns the same way as its value modulo 2048: here back to the start.
    transformAnswer = -512;
    EXPECT_EQ(editor_stepRotateHighlightedSectors(1, 1, 0, 0, askAnswer), 1536);
    EXPECT_STREQ(statusLineText, "Rotated highlighted sectors by -512 QUARN degrees");
    EXPECT_EQ(sectorRotationTotal, 0);
    EXPECT_EQ(walls[0].x, 0);
    EXPECT_EQ(walls[0].y, 0);

    // No direction, or nothing highlighted: nothing turns.
    EXPECT_EQ(editor_stepRotateHighlightedSectors(0, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(sectorRotationTotal, 0);

    // Shift: one unit each way.
    EXPECT_EQ(editor_stepRotateHighlightedSectors(1, 0, 1, 0, nullptr), 1);
    EXPECT_EQ(sectorRotationTotal, 1);
    EXPECT_EQ(editor_stepRotateHighlightedSectors(-1, 0, 1, 0, nullptr), 2047);
    EXPECT_EQ(sectorRotationTotal, 0);
}

// The centre of a quarter turn is the wall-point average snapped to the grid; an asked angle or a
// one-unit turn keeps the average as it is. The rectangle from (10000, 0) to (11300, 700) averages
// (10650, 350), off every grid: level 4 (128 units) rounds it to (10624, 384), x down and y up, level
// 1 (1024 units) to (10240, 0), level 8 (8 units) to (10648, 352). A quarter turn about (cx, cy) takes
// (x, y) to (cx - (y - cy), cy + (x - cx)), the other way to (cx + (y - cy), cy - (x - cx)).
TEST_F(Transform2dTest, TheQuarterTurnsCentreSnapsToTheGrid) {
    // The table's sine and cosine of one unit and of a quarter turn.
    ASSERT_EQ(sineTable[1], 50);
    ASSERT_EQ(sineTable[513], 16383);
    ASSERT_EQ(sineTable[512], 16384);
    ASSERT_EQ(sineTable[0], 0);
    struct Case {
        const char* name;
        int d, alt, shift, gridLevel;
        int32_t answer;         // to the asked angle
        int32_t x0, y0, x2, y2; // walls 0 (from (10000, 0)) and 2 (from (11300, 700)) afterwards
    };
    const Case cases[] = {
        {"comma, level 4", 1, 0, 0, 4, 0, 11008, -240, 10308, 1060},
        {"comma, no grid", 1, 0, 0, 0, 0, 11000, -300, 10300, 1000},
        {"period, level 1", -1, 0, 0, 1, 0, 10240, 240, 10940, -1060},
        {"period, level 8", -1, 0, 0, 8, 0, 10296, 1000, 10996, -300},
        {"asked quarter turn, level 4", 1, 1, 0, 4, 512, 11000, -300, 10300, 1000},
        // One unit about (10650, 350): (-650, -350) turns to (-649, -352) and (650, 350) to (648, 351)
        // (each product summed, then shifted down by 14 bits, rounding down); about (10624, 384) wall 2
        // would end at (11298, 702).
        {"one unit, level 4", 1, 0, 1, 4, 0, 10001, -2, 11298, 701},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        numsectors = numwalls = 0;
        rectangle(10000, 0, 11300, 700);
        edit2dtest_highlight({0});
        transformAnswer = c.answer;
        EXPECT_GE(editor_stepRotateHighlightedSectors(c.d, c.alt, c.shift, c.gridLevel, askAnswer), 0);
        EXPECT_EQ(walls[0].x, c.x0);
        EXPECT_EQ(walls[0].y, c.y0);
        EXPECT_EQ(walls[2].x, c.x2);
        EXPECT_EQ(walls[2].y, c.y2);
    }
}

TEST_F(Transform2dTest, StepRotationOfASprite) {
    rectangle(0, 0, 2048, 1024);
    const int i = edit2dtest_sprite(0, 100, 100, 0, 0);
    struct Case {
        int d, shift;
        int16_t expected;
    };
    const Case cases[] = {{-1, 0, 128}, {-1, 1, 129}, {1, 0, 1}, {1, 1, 0}, {1, 0, 1920}};
    for (const Case& c : cases) {
        editor_stepRotateSprite(i, c.d, c.shift);
        EXPECT_EQ(sprites[i].ang, c.expected);
    }
}

// Two sprites, highlighted; the second is the grab point.
void twoSprites(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    numsectors = numwalls = 0;
    spriteListsReset();
    rectangle(-524000, -524000, 524000, 524000);
    const int a = edit2dtest_sprite(0, x1, y1), b = edit2dtest_sprite(0, x2, y2);
    memset(selSprites, 0, sizeof selSprites);
    highlightSetBit(selSprites, a, true);
    highlightSetBit(selSprites, b, true);
    updatehighlight();
}

TEST_F(Transform2dTest, InteractiveScalingFactors) {
    struct Case {
        int32_t x1, y1, x2, y2; // the sprites; the pivot is their middle, the grab point the second
        int32_t tx, ty;
        int ctrl;
        const char* message;
    };
    const Case cases[] = {
        {-5, -1000, 5, 1000, 20, 2000, 0, "scale x=1.000 y=2.000"},     // 5 units off the pivot: x stays
        {-5, -1000, 5, 1000, 20, 2000, 1, "scale x=2.000 y=2.000"},     // Ctrl: the larger of the two
        {-8, -1000, 8, 1000, 16, 2000, 0, "scale x=2.000 y=2.000"},     // 8 units off: x scales too
        {-100, -100, 100, 100, 400, 300, 0, "scale x=4.000 y=3.000"},   // four times the distance
        {-100, -100, 100, 100, 900, -50, 0, "scale x=4.000 y=0.500"},   // beyond it, and the other side
        {-100, -100, 100, 100, 0, 100, 0, "scale x=1.000 y=1.000"},     // target on the pivot
        {-200000, 0, 200000, 0, 400000, 0, 0, "scale x=2.000 y=1.000"}, // a 64-bit product
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        twoSprites(c.x1, c.y1, c.x2, c.y2);
        ASSERT_EQ(editor_interactiveTransformBegin(0, selWallSpriteList[1]), 0);
        editor_interactiveTransformUpdate(c.tx, c.ty, c.ctrl);
        EXPECT_STREQ(statusLineText, c.message);
    }
    // Applied: every highlighted point moves away from the pivot by the factors.
    EXPECT_EQ(interactiveTransform, 1);
    editor_interactiveTransformApply();
    EXPECT_EQ(interactiveTransform, 0);
    const int b = selWallSpriteList[1] & 0x3FFF, a = selWallSpriteList[0] & 0x3FFF;
    EXPECT_EQ(sprites[a].x, -400000);
    EXPECT_EQ(sprites[b].x, 400000);
    EXPECT_TRUE(log.has(LOG_INFO, "Highlights scaled by x=2.000 y=1.000"));
}

// The grab point may lie anywhere, also 2^32 - 1796 units from the pivot at the other end of the
// coordinate range: halfway there is a factor of 0.5, the distances being formed in 64 bits.
TEST_F(Transform2dTest, InteractiveScalingWithTheGrabPointAcrossTheCoordinateRange) {
    struct Case {
        bool alongY;
        const char* message;
    } cases[] = {{false, "scale x=0.500 y=1.000"}, {true, "scale x=1.000 y=0.500"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto at = [&](int32_t v, int32_t* x, int32_t* y) {
            *x = c.alongY ? 0 : v;
            *y = c.alongY ? v : 0;
        };
        int32_t x1, y1, x2, y2, gx, gy, tx, ty;
        at(-2147483000, &x1, &y1);
        at(-2147482000, &x2, &y2);
        twoSprites(x1, y1, x2, y2); // the pivot at -2147482500
        at(2147483000, &gx, &gy);
        const int grab = edit2dtest_sprite(0, gx, gy); // not highlighted
        ASSERT_EQ(editor_interactiveTransformBegin(0, grab | 0x4000), 0);
        at(250, &tx, &ty); // half of 4294965500 from the pivot
        editor_interactiveTransformUpdate(tx, ty, 0);
        EXPECT_STREQ(statusLineText, c.message);
        EXPECT_EQ(c.alongY ? interactiveTransformState.scaleY : interactiveTransformState.scaleX, 32768);
        editor_interactiveTransformAbort();
    }
}

// Past four times the grab distance the factor stops at exactly 4.0: the points land at four times their
// distance from the pivot, not one unit short of it.
TEST_F(Transform2dTest, AScaleBeyondFourTimesAppliesExactlyFourTimes) {
    twoSprites(-100000, -3000, 100000, 3000); // the pivot at the origin
    ASSERT_EQ(editor_interactiveTransformBegin(0, selWallSpriteList[1]), 0);
    editor_interactiveTransformUpdate(500000, 9000, 0);
    EXPECT_STREQ(statusLineText, "scale x=4.000 y=3.000");
    EXPECT_EQ(interactiveTransformState.scaleX, 4 * 65536);
    editor_interactiveTransformApply();
    const int a = selWallSpriteList[0] & 0x3FFF, b = selWallSpriteList[1] & 0x3FFF;
    EXPECT_EQ(sprites[a].x, -400000);
    EXPECT_EQ(sprites[a].y, -9000);
    EXPECT_EQ(sprites[b].x, 400000);
    EXPECT_EQ(sprites[b].y, 9000);
}

TEST_F(Transform2dTest, InteractiveRotationTurnsPointsAndSprites) {
    twoSprites(-1000, 0, 1000, 0);
    const int a = selWallSpriteList[0] & 0x3FFF, b = selWallSpriteList[1] & 0x3FFF;
    ASSERT_EQ(editor_interactiveTransformBegin(1, b | 0x4000), 0);
    editor_interactiveTransformUpdate(0, 1000, 0);
    EXPECT_STREQ(statusLineText, "rotate ang 512");
    int32_t px, py;
    editor_interactiveTransformPoint(1000, 0, &px, &py);
    EXPECT_EQ(px, 0);
    EXPECT_EQ(py, 1000);
    editor_interactiveTransformApply();
    EXPECT_EQ(sprites[b].x, 0);
    EXPECT_EQ(sprites[b].y, 1000);
    EXPECT_EQ(sprites[a].x, 0);
    EXPECT_EQ(sprites[a].y, -1000);
    EXPECT_EQ(sprites[a].ang, 512);
    EXPECT_TRUE(log.has(LOG_INFO, "Highlights rotated by 512 QUARN degrees"));

    // Sprite 0 is a grab point like any other.
    ASSERT_EQ(editor_interactiveTransformBegin(1, a | 0x4000), 0);
    EXPECT_EQ(interactiveTransformState.grabX, 0);
    EXPECT_EQ(interactiveTransformState.grabY, -1000);
    editor_interactiveTransformAbort();
}

// Off the origin, with the grab point off the axes: the turn is the target's angle about the pivot less
// the grab point's, both measured from the pivot.
TEST_F(Transform2dTest, InteractiveRotationAboutAPivotAwayFromTheOrigin) {
    struct Case {
        int32_t targetDx, targetDy; // the target's offset from the pivot (320000, -180000)
        int angle;
        int32_t bx, by; // where the grabbed sprite lands; the other lands opposite it about the pivot
    };
    const Case cases[] = {
        {-30000, 30000, 512, 300000, -160000},
        {30000, -30000, 1536, 340000, -200000},
        {-30000, -30000, 1024, 300000, -200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        twoSprites(300000, -200000, 340000, -160000);
        const int a = selWallSpriteList[0] & 0x3FFF, b = selWallSpriteList[1] & 0x3FFF;
        spriteSet(a, &sprite::ang, int16_t(100));
        ASSERT_EQ(editor_interactiveTransformBegin(1, b | 0x4000), 0);
        editor_interactiveTransformUpdate(320000 + c.targetDx, -180000 + c.targetDy, 0);
        EXPECT_EQ(interactiveTransformState.angle & 2047, c.angle);
        editor_interactiveTransformApply();
        EXPECT_EQ(sprites[b].x, c.bx);
        EXPECT_EQ(sprites[b].y, c.by);
        EXPECT_EQ(sprites[a].x, 640000 - c.bx);
        EXPECT_EQ(sprites[a].y, -360000 - c.by);
        EXPECT_EQ(sprites[a].ang, (100 + c.angle) & 2047);
    }
}

TEST_F(Transform2dTest, AnInteractiveTransformThatChangesNothingOrIsAbortedLeavesTheMap) {
    twoSprites(-1000, 0, 1000, 0);
    const MapSnapshot before = MapSnapshot::take();
    const int b = selWallSpriteList[1];
    ASSERT_EQ(editor_interactiveTransformBegin(0, b), 0);
    editor_interactiveTransformApply();
    EXPECT_STREQ(statusLineText, " ");
    ASSERT_EQ(editor_interactiveTransformBegin(0, b), 0);
    editor_interactiveTransformUpdate(3000, 50, 0);
    editor_interactiveTransformAbort();
    EXPECT_STREQ(statusLineText, "Aborted interactive scaling.");
    EXPECT_EQ(interactiveTransform, 0);
    ASSERT_EQ(editor_interactiveTransformBegin(1, b), 0);
    editor_interactiveTransformUpdate(0, 1000, 0);
    editor_interactiveTransformAbort();
    EXPECT_STREQ(statusLineText, "Aborted interactive rotation.");
    EXPECT_TRUE(MapSnapshot::take() == before);
    // A grab entry that names nothing, or nothing highlighted: no transform starts.
    deletesprite(selWallSpriteList[0] & 0x3FFF);
    EXPECT_EQ(editor_interactiveTransformBegin(0, selWallSpriteList[0]), -1);
    EXPECT_EQ(editor_interactiveTransformBegin(0, -1), -1);
    EXPECT_EQ(editor_interactiveTransformBegin(0, 0x3FFF), -1);
    editor_clearHighlights();
    EXPECT_EQ(editor_interactiveTransformBegin(0, b), -1);
    EXPECT_EQ(interactiveTransform, 0);
    selWallSpriteCount = 0; // a point box being drawn highlights nothing yet
    EXPECT_EQ(editor_interactiveTransformBegin(0, b), -1);
    EXPECT_EQ(interactiveTransform, 0);
    selWallSpriteCount = -1;
}

TEST_F(Transform2dTest, TheTransformTargetPrefersANearbyWallPointToTheGrid) {
    rectangle(0, 0, 1000, 1000);
    struct Case {
        int32_t mx, my;
        int gridLevel;
        int32_t tx, ty;
        bool greyed = false; // the corner (1000, 1000) greyed out by the room-over-room display
    };
    const Case cases[] = {
        {1010, 1005, 4, 1000, 1000},       // 15 < 256 >> 4 = 16: the wall point
        {1010, 1005, 4, 1024, 1024, true}, // greyed out: passed over for the grid
        {1010, 1006, 4, 1024, 1024},       // 16 is not closer: the 128-unit grid
        {1010, 1006, 0, 1010, 1006},       // no grid: the pointer itself
        {300, 700, 1, 0, 1024},            // 1024-unit grid
        {1010, 1006, 8, 1008, 1008},       // 8-unit grid; the wall point must be hit exactly
    };
    for (const Case& c : cases) {
        int32_t tx, ty;
        highlightSetBit(yaxGrayWalls, 2, c.greyed);
        editor_interactiveTransformTarget(c.mx, c.my, c.gridLevel, &tx, &ty);
        EXPECT_EQ(tx, c.tx) << c.mx << "," << c.my;
        EXPECT_EQ(ty, c.ty) << c.mx << "," << c.my;
    }
}

// A wall point at the other end of the int32 range is 2^32 - 50 units away, not 50: the pointer snaps to
// the 1024-unit grid instead (its nearest multiple of 1024 is -2^31, 2 units away).
TEST_F(Transform2dTest, TheTransformTargetMeasuresAcrossTheWholeRange) {
    rectangle(2147483000, 0, 2147483600, 600);
    int32_t tx, ty;
    editor_interactiveTransformTarget(-2147483646, 0, 1, &tx, &ty);
    EXPECT_EQ(tx, -2147483647 - 1);
    EXPECT_EQ(ty, 0);
}

// The last sector's walls are the last walls of the map: after deleting it, its wall records stay in
// the storage behind numwalls and no longer count.
TEST_F(Transform2dTest, TheTransformTargetIgnoresTheRecordsOfADeletedSector) {
    rectangle(500000, 500000, 501000, 501000);
    rectangle(510000, 500000, 511000, 501000);
    editor_deleteSector(1);
    ASSERT_EQ(numwalls, 4);
    ASSERT_EQ(walls[4].x, 510000); // the record is still there
    int32_t tx, ty;
    editor_interactiveTransformTarget(510004, 500004, 4, &tx, &ty);
    EXPECT_EQ(tx, 509952); // the 128-unit grid (3984 * 128), not the old wall point
    EXPECT_EQ(ty, 499968); // 3906 * 128
    editor_interactiveTransformTarget(500004, 500004, 4, &tx, &ty);
    EXPECT_EQ(tx, 500000);
    EXPECT_EQ(ty, 500000);
}

// A highlighted room joined to nothing has nothing to cut, also when the sector after it is joined to
// its own neighbour, and when a slot past the highlight list's end still names that joined sector: the
// highlight does not count as detached, and a save re-joins nothing.
TEST_F(Transform2dTest, AHighlightJoinedToNothingStaysAttached) {
    rectangle(-524288, -524288, -523264, -523264);
    // Two rooms of one wall between them; the first wall of sector 1 is that wall.
    testmap_addSector({{{505000, 1024}, {505000, 0}, {506024, 0}, {506024, 1024}}});
    testmap_addSector({{{503976, 0}, {505000, 0}, {505000, 1024}, {503976, 1024}}});
    testmap_linkWalls();
    ASSERT_EQ(walls[4].nextsector, 2);
    edit2dtest_highlight({0, 1});
    edit2dtest_highlight({0});
    ASSERT_EQ(selSectorCount, 1);
    ASSERT_EQ(selSectorList[1], 1);
    const MapSnapshot before = MapSnapshot::take();
    editor_ensureHighlightDetached();
    EXPECT_EQ(editor_sectorsDetached(), 0);
    EXPECT_EQ(detachedNextWalls, nullptr);
    EXPECT_TRUE(MapSnapshot::take() == before);
    // The same room highlighted with the one after it: the wall between 1 and 2 is cut.
    edit2dtest_highlight({0, 1});
    editor_ensureHighlightDetached();
    EXPECT_EQ(editor_sectorsDetached(), 1);
    EXPECT_EQ(walls[4].nextwall, -1);
}

// A detach over an earlier one keeps what it records itself, a partner that is wall 0 included; the
// earlier records only fill the walls it left without one.
TEST_F(Transform2dTest, ADetachOverAnEarlierOneKeepsAPartnerThatIsWallZero) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
    testmap_addSector({{{0, -1024}, {1024, -1024}, {1024, 0}, {0, 0}}});
    testmap_addSector({{{8192, 0}, {9216, 0}, {9216, 1024}, {8192, 1024}}});
    testmap_linkWalls();
    ASSERT_EQ(walls[6].nextwall, 0);
    edit2dtest_highlight({2});
    editor_detachHighlightedSectors(0);
    ASSERT_NE(detachedNextWalls, nullptr);
    edit2dtest_highlight({1});
    editor_ensureHighlightDetached();
    EXPECT_EQ(walls[6].nextwall, -1);
    EXPECT_EQ(walls[0].nextwall, -1);
    ASSERT_NE(detachedNextWalls, nullptr);
    EXPECT_EQ(detachedNextWalls[6], 0);
    EXPECT_EQ(detachedNextWalls[5], -1);
}

// A flip writes only the group and the walls joined to it: a pair of rooms outside it, the first of
// them right after the group's sector and also named by a slot past the highlight list's end, keeps its
// walls and their change counters.
TEST_F(Transform2dTest, AFlipLeavesThePairsOutsideTheGroupUntouched) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
    testmap_addSector({{{6144, 0}, {6144, 2048}, {4096, 2048}, {4096, 0}}});
    testmap_addSector({{{6144, 0}, {8192, 0}, {8192, 2048}, {6144, 2048}}});
    testmap_linkWalls();
    ASSERT_EQ(walls[4].nextwall, 11);
    edit2dtest_highlight({0});
    selSectorList[1] = 1;
    const std::vector<wall> before(walls + 4, walls + 12);
    const uint32_t firstCount = wallChangeCount[0];
    const std::vector<uint32_t> counts(wallChangeCount + 4, wallChangeCount + 12);
    editor_flipHighlightedSectors(1, 0, 0);
    ASSERT_NE(wallChangeCount[0], firstCount) << "the group was written";
    EXPECT_EQ(memcmp(before.data(), walls + 4, sizeof(wall) * before.size()), 0);
    EXPECT_EQ(counts, std::vector<uint32_t>(wallChangeCount + 4, wallChangeCount + 12));
}

// A bad record that names a wall outside the group whose own link does not name it back: that wall is
// not the group's to cut, and keeps its record and change counter.
TEST_F(Transform2dTest, AFlipLeavesAWallThatDoesNotNameTheGroupBackAlone) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
    testmap_addSector({{{4096, 0}, {5120, 0}, {5120, 1024}, {4096, 1024}}});
    walls[1].nextwall = 4;
    walls[1].nextsector = 1;
    edit2dtest_highlight({0});
    const std::vector<wall> before(walls + 4, walls + 8);
    const std::vector<uint32_t> counts(wallChangeCount + 4, wallChangeCount + 8);
    editor_flipHighlightedSectors(1, 0, 0);
    EXPECT_EQ(memcmp(before.data(), walls + 4, sizeof(wall) * before.size()), 0);
    EXPECT_EQ(counts, std::vector<uint32_t>(wallChangeCount + 4, wallChangeCount + 8));
}

TEST_F(Transform2dTest, GridSnapping) {
    struct Case {
        int32_t v;
        int level;
        int32_t expected;
    };
    const Case cases[] = {{511, 1, 0},   {512, 1, 1024},        {-512, 1, 0}, {-513, 1, -1024}, {100, 0, 100},
                          {100, 9, 100}, {-524288, 8, -524288}, {63, 6, 64},  {4, 8, 8},        {3, 8, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(editor_snapToGrid(c.v, c.level), c.expected) << c.v << " " << c.level;
}

} // namespace

namespace {

// A loop whose point2 chain turns back before its end is damaged: the flip leaves its walls where they
// are.
TEST_F(Transform2dTest, AFlipLeavesADamagedLoopAlone) {
    rectangle(-524288, -524288, -522240, -523264);
    walls[2].point2 = 1;
    const MapSnapshot before = MapSnapshot::take();
    edit2dtest_highlight({0});
    editor_flipHighlightedSectors(1, 0, 0);
    EXPECT_TRUE(MapSnapshot::take() == before);
}

// A loop that runs on into the next sector's walls before it closes is damaged too: neither sector's
// walls move.
TEST_F(Transform2dTest, AFlipLeavesALoopRunningIntoTheNextSectorAlone) {
    testmap_addSector({{{-524288, -524288}, {-522240, -524288}, {-522240, -523264}}});
    rectangle(524288 - 2048, 0, 524288, 1024);
    walls[2].point2 = 3; // the triangle's last wall runs on to the rectangle's first
    walls[3].point2 = 0; // which closes the triangle's loop
    const MapSnapshot before = MapSnapshot::take();
    edit2dtest_highlight({0});
    editor_flipHighlightedSectors(1, 0, 0);
    EXPECT_TRUE(MapSnapshot::take() == before);
}

// A loop of one point at the sector's first wall is a loop all the same: the flip goes on to the sector's
// other loops.
TEST_F(Transform2dTest, AOnePointLoopFirstInItsSectorDoesNotStopTheFlip) {
    rectangle(-524288, -524288, -522240, -523264); // walls 0..3, pictures 10..13
    for (int k = 3; k >= 0; --k) {
        walls[k + 1] = walls[k];
        walls[k + 1].point2 = int16_t(walls[k].point2 + 1);
    }
    // The one-point loop sits on the rectangle's centre (-523264, -523776), which stays the centre.
    walls[0].x = -523264;
    walls[0].y = -523776;
    walls[0].point2 = 0;
    walls[0].picnum = 9;
    numwalls = 5;
    sectors[0].wallnum = 5;
    std::array<Segment, 4> before;
    for (int k = 0; k < 4; ++k)
        before[k] = segmentOf(wallWithPicture(10 + k));
    edit2dtest_highlight({0});
    editor_flipHighlightedSectors(1, 0, 0);
    EXPECT_EQ(walls[0].x, -523264);
    EXPECT_EQ(walls[0].point2, 0);
    for (int k = 0; k < 4; ++k) {
        const Segment now = segmentOf(wallWithPicture(10 + k)), old = before[k];
        EXPECT_EQ(now.x1, 2 * -523264 - old.x2) << k;
        EXPECT_EQ(now.y1, old.y2) << k;
        EXPECT_EQ(now.x2, 2 * -523264 - old.x1) << k;
        EXPECT_EQ(now.y2, old.y1) << k;
    }
}

// Two highlighted neighbours, the second's first wall facing a wall that the flip moves: each nextwall
// is renumbered once, so the pair still faces each other afterwards.
TEST_F(Transform2dTest, AFlipRenumbersTheNextSectorsFirstWallOnce) {
    testmap_addSector({{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}});
    testmap_addSector({{{1024, 1024}, {1024, 0}, {2048, 0}, {2048, 1024}}});
    testmap_linkWalls();
    ASSERT_EQ(walls[4].nextwall, 1);
    edit2dtest_highlight({0, 1});
    editor_flipHighlightedSectors(1, 0, 0);
    EXPECT_EQ(editops_structureFaults(), "");
    const int shared = walls[4].nextwall;
    ASSERT_GE(shared, 0);
    EXPECT_EQ(walls[shared].nextwall, 4);
    EXPECT_EQ(walls[shared].x, walls[walls[4].point2].x);
    EXPECT_EQ(walls[shared].y, walls[walls[4].point2].y);
}

} // namespace

namespace {

// Floors in a bunch that no ceiling uses: the map counts no bunch, and a flip is not held back.
TEST_F(Transform2dTest, FloorsInABunchWithoutCeilingsDoNotHoldTheFlipBack) {
    rectangle(0, 0, 1024, 1024);
    rectangle(4096, 0, 5120, 1024);
    yaxSetBunch(0, 1, 0);
    yaxSetBunch(1, 1, 0);
    yaxRecompute(0);
    ASSERT_EQ(yaxBunchCount, 0);
    ASSERT_EQ(yaxGetBunch(1, 1), 0);
    edit2dtest_highlight({0});
    editor_flipHighlightedSectors(1, 0, 0);
    EXPECT_STREQ(statusLineText, "Selected sector(s) flipped");
}

TEST_F(Transform2dTest, AnInteractiveTransformGrabsWallZero) {
    rectangle(-524288, -524288, -522240, -523264);
    for (int w = 0; w < 4; ++w)
        highlightSetBit(selWalls, w, true);
    updatehighlight();
    ASSERT_EQ(editor_interactiveTransformBegin(0, 0), 0);
    EXPECT_EQ(interactiveTransformState.grabX, -524288);
    EXPECT_EQ(interactiveTransformState.grabY, -524288);
    EXPECT_EQ(interactiveTransformState.pivotX, -523264);
    editor_interactiveTransformAbort();
}

} // namespace

namespace {

// Entries behind the end of the highlight list are left over from an earlier highlight: they move with
// nothing.
TEST_F(Transform2dTest, AnInteractiveTransformMovesOnlyTheListedPoints) {
    rectangle(0, 0, 1000, 1000);
    rectangle(5000, 0, 6000, 1000);
    for (int w = 0; w < 4; ++w)
        highlightSetBit(selWalls, w, true);
    updatehighlight();
    ASSERT_EQ(selWallSpriteCount, 4);
    selWallSpriteList[4] = 4;
    ASSERT_EQ(editor_interactiveTransformBegin(0, 2), 0); // the pivot (500, 500), the grab (1000, 1000)
    editor_interactiveTransformUpdate(1500, 1500, 0);
    EXPECT_STREQ(statusLineText, "scale x=2.000 y=2.000");
    editor_interactiveTransformApply();
    EXPECT_EQ(walls[2].x, 1500);
    EXPECT_EQ(walls[2].y, 1500);
    EXPECT_EQ(walls[4].x, 5000);
    EXPECT_EQ(walls[4].y, 0);
}

// A highlight naming only a sector the map no longer has: no rotation, and the step rotation says so.
TEST_F(Transform2dTest, AStepRotationOfNoWallsFails) {
    rectangle(0, 0, 1000, 1000);
    selSectorList[0] = 3;
    selSectorCount = 1;
    const MapSnapshot before = MapSnapshot::take();
    EXPECT_EQ(editor_stepRotateHighlightedSectors(1, 0, 0, 0, nullptr), -1);
    EXPECT_TRUE(MapSnapshot::take() == before);
    EXPECT_EQ(sectorRotationTotal, 0);
    selSectorCount = -1;
}

// A flip of the map's last sector writes no wall past the map's walls, whatever the record there holds
// (here a loop of its own, naming itself).
TEST_F(Transform2dTest, AFlipWritesNoWallPastTheMap) {
    testmap_grid(2, 1, 1024);
    walls[numwalls].x = 5000;
    walls[numwalls].y = 7000;
    walls[numwalls].point2 = numwalls;
    const wall behind = walls[numwalls];
    const uint32_t counted = wallChangeCount[numwalls];
    edit2dtest_highlight({1});
    editor_flipHighlightedSectors(1, 0, 0);
    ASSERT_STREQ(statusLineText, "Selected sector(s) flipped");
    EXPECT_EQ(wallChangeCount[numwalls], counted);
    EXPECT_EQ(memcmp(&walls[numwalls], &behind, sizeof(wall)), 0);
}

// While a sector box is being drawn (a count of 0) no sector is highlighted: a flip does nothing, and
// the links kept for highlighted sectors cut loose earlier stay.
TEST_F(Transform2dTest, AFlipWhileASectorBoxIsDrawnDoesNothing) {
    testmap_grid(2, 1, 1024);
    edit2dtest_highlight({1});
    editor_detachHighlightedSectors(0);
    ASSERT_NE(detachedNextWalls, nullptr);
    const MapSnapshot before = MapSnapshot::take();
    selSectorCount = 0;
    statusLineText[0] = 0;
    editor_flipHighlightedSectors(1, 0, 0);
    EXPECT_NE(detachedNextWalls, nullptr);
    EXPECT_STREQ(statusLineText, "");
    EXPECT_TRUE(MapSnapshot::take() == before);
    selSectorCount = -1;
}

// Only the two room-over-room bits make a wall's lotag and extra name partners: a wall with a higher
// cstat bit set keeps the extra it has through a flip that renumbers the wall that extra happens to name.
TEST_F(Transform2dTest, AFlipRenumbersOnlyTheRoomOverRoomPartners) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0); // walls 0-3 below 4-7
    ASSERT_EQ(walls[0].cstat & 0x800, 0);
    walls[0].cstat |= 0x1000;
    walls[0].extra = 1; // the flip swaps the records of walls 1 and 3
    edit2dtest_highlight({0, 1});
    editor_flipHighlightedSectors(1, 0, 0);
    ASSERT_STREQ(statusLineText, "Selected sector(s) flipped");
    EXPECT_EQ(walls[0].extra, 1);
    EXPECT_EQ(walls[0].cstat & 0x1800, 0x1000);
}

// Offsets from a pivot at the other end of the int32 range pass 2^31: a point turned by an eighth of a
// quarter lands where the exact turn puts it, within the sine table's rounding (a unit or two in 16384
// of each offset).
TEST_F(Transform2dTest, RotationAboutAFarPivot) {
    struct Case {
        int32_t px, py, x, y, angle;
    };
    const Case cases[] = {
        {-1500000000, 0, 1500000000, 0, 128},
        {0, -1500000000, 0, 1500000000, 1920},
        {700000000, -1400000000, -1400000000, 700000000, 128},
    };
    for (const Case& c : cases) {
        int32_t x = c.x, y = c.y;
        editor_rotatePoint(c.px, c.py, c.angle, &x, &y);
        const double a = c.angle * M_PI / 1024, dx = double(c.x) - c.px, dy = double(c.y) - c.py;
        const double rounding = (std::abs(dx) + std::abs(dy)) / 8192;
        EXPECT_NEAR(x, c.px + dx * std::cos(a) - dy * std::sin(a), rounding) << c.px << "," << c.py;
        EXPECT_NEAR(y, c.py + dx * std::sin(a) + dy * std::cos(a), rounding) << c.px << "," << c.py;
    }
}

} // namespace
