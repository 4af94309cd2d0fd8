// The 2D view's picking and drawing services: hand-worked cases first (picks with and without the grid,
// ties between points, walls and highlighted sprites, very long walls and walls of no length, points at
// the ends of the coordinate range, side-view picks and projections, greyed-out storeys, zoom 0, labels
// and caption colours at the screen's edges), then brute-force searches written here (nearest point of each
// wall in double precision) against the picks on generated maps, the generator's own even-odd test against
// the point-in-sector test, a polygon scan written here against the sector fill, and the fade over a frame
// holding every palette index.

#include "editor/views/view2d.h"

#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/settings.h"
#include "engine/art/defs_tiles.h"
#include "engine/art/palette.h"
#include "engine/draw2d/draw2d.h"
#include "engine/draw2d/overhead2d.h"
#include "engine/draw2d/text.h"
#include "engine/video/videomode.h"
#include "engine/core/upcalls.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "engine/platform/input.h"
#include "engine/platform/timer.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"
#include "tools/render/render_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int W = 640, H = 480, AREA = H - 26;

class View2dTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        renderview_initEngine();
        ASSERT_EQ(renderview_openFrame(W, H), 0);
        ydim2d = AREA;
        view2dCenterX = W / 2;
        view2dCenterY = AREA / 2;
        for (int k = 0; k < 256; k++)
            editorColorIndex[k] = uint8_t(100 + k);
        whiteColorIndex = 250;
        clearFrame();
    }
    void TearDown() override {
        renderview_closeFrame();
        OstravelTest::TearDown();
    }
    void load(const GenMap& map) { ASSERT_GE(testmap_load(map, tempDir()), 0); }
    static void clearFrame() { std::fill(renderview_frame(), renderview_frame() + W * H, uint8_t(0)); }
    static uint8_t pixel(int x, int y) { return renderview_frame()[y * W + x]; }
    static int countPixels(int colour) {
        return int(std::count(renderview_frame(), renderview_frame() + W * AREA, uint8_t(colour)));
    }
};

int wallAt(int32_t x, int32_t y, int32_t x2, int32_t y2) {
    for (int w = 0; w < numwalls; w++)
        if (walls[w].x == x && walls[w].y == y && walls[walls[w].point2].x == x2 &&
            walls[walls[w].point2].y == y2)
            return w;
    return -1;
}

// ---- hand-worked cases: ties, degenerate walls, the coordinate range's ends, the side view, labels ----

TEST_F(View2dTest, PointPicksWithAndWithoutTheGrid) {
    load(genmap_twoRooms());
    const int corner = wallAt(-2048, -1024, 0, -1024);
    ASSERT_GE(corner, 0);
    struct Case {
        int32_t grid, x, y, expected;
    } cases[] = {
        {0, -2048, -1024, corner}, // exact hit, grid off
        {0, -2047, -1024, -1},     // one unit off: only exact hits without a grid
        {8, -2047, -1024, corner}, // the grid's pick distance
        {8, -2048 + 200, -1024 + 56, corner},
        {8, -2048 + 200, -1024 + 57, -1}, // 257 away
    };
    for (const Case& c : cases) {
        grid = c.grid;
        EXPECT_EQ(editor_pickPoint(c.x, c.y, -5), c.expected) << c.grid << " " << c.x << "," << c.y;
    }
    // The left button or the selection lock keep the current value.
    input_mouseButtons = INPUT_MOUSE_LEFT;
    EXPECT_EQ(editor_pickPoint(-2048, -1024, 77), 77);
    input_mouseButtons = 0;
    selectionLock = 1;
    EXPECT_EQ(editor_pickPoint(-2048, -1024, 77), 77);
    selectionLock = 0;
    numwalls = 0;
    EXPECT_EQ(editor_pickPoint(-2048, -1024, 77), -1);
    selectionLock = 1; // a map without walls has no point to keep
    EXPECT_EQ(editor_pickPoint(-2048, -1024, 77), -1);
    EXPECT_EQ(editor_pickLine(-2048, -1024, 77, 1), -1);
    selectionLock = 0;
}

TEST_F(View2dTest, PointTiesPreferTheWhiteWallThenTheLater) {
    load(genmap_twoRooms());
    grid = 0;
    // (0, 1024): the white wall of sector 0 and the red wall of sector 1 start there; the red one comes
    // later in index order and still loses.
    const int white = wallAt(0, 1024, -2048, 1024), red = wallAt(0, 1024, 0, -1024);
    ASSERT_GE(white, 0);
    ASSERT_GT(red, white);
    ASSERT_GE(walls[red].nextwall, 0);
    EXPECT_EQ(editor_pickPoint(0, 1024, -1), white);
    // (0, -1024): a red wall first, a white one later: the white one.
    const int red2 = wallAt(0, -1024, 0, 1024), white2 = wallAt(0, -1024, 2048, -1024);
    ASSERT_LT(red2, white2);
    EXPECT_EQ(editor_pickPoint(0, -1024, -1), white2);
}

// The white wall that keeps a tied point may be wall 0.
TEST_F(View2dTest, WallZeroKeepsAPointItSharesWithALaterRedWall) {
    testmap_addSector({{{0, -1024}, {-2048, -1024}, {-2048, 1024}, {0, 1024}}});
    testmap_addSector({{{0, -1024}, {0, 1024}, {2048, 1024}, {2048, -1024}}});
    testmap_linkWalls();
    ASSERT_LT(walls[0].nextwall, 0);
    ASSERT_GE(walls[4].nextwall, 0);
    grid = 0;
    EXPECT_EQ(editor_pickPoint(0, -1024, -1), 0);
}

TEST_F(View2dTest, PointTiesAmongRedWallsGoToTheLast) {
    load(genmap_grid(4, 1024, 2));
    grid = 0;
    int last = -1;
    for (int w = 0; w < numwalls; w++)
        if (walls[w].x == 1024 && walls[w].y == 1024) {
            EXPECT_GE(walls[w].nextwall, 0);
            last = w;
        }
    ASSERT_GE(last, 0);
    EXPECT_EQ(editor_pickPoint(1024, 1024, -1), last);
}

TEST_F(View2dTest, SpritesWinTiesOnlyWhileHighlighted) {
    load(genmap_twoRooms());
    grid = 8;
    zoom = 512;
    const int w = wallAt(-2048, -1024, 0, -1024);
    // Sprite 0 at 100 from the pointer, the wall point at 100 too (on the other side).
    sprites[0] = {};
    ASSERT_GE(insertsprite(0, 0), 0);
    sprites[0].x = -2048 + 200;
    sprites[0].y = -1024;
    const int32_t mx = -2048 + 100, my = -1024;
    EXPECT_EQ(editor_pickPoint(mx, my, -1), w);
    highlightSetBit(selSprites, 0, true);
    EXPECT_EQ(editor_pickPoint(mx, my, -1), 0 | VIEW2D_SPRITE_BIT);
    highlightSetBit(selSprites, 0, false);
    sprites[0].x -= 1; // strictly nearer
    EXPECT_EQ(editor_pickPoint(mx, my, -1), 0 | VIEW2D_SPRITE_BIT);
    zoom = 256; // the least zoom at which sprites are picked
    EXPECT_EQ(editor_pickPoint(mx, my, -1), 0 | VIEW2D_SPRITE_BIT);
    zoom = 255; // sprites are not picked below zoom 256
    EXPECT_EQ(editor_pickPoint(mx, my, -1), w);
}

TEST_F(View2dTest, LinePickReturnsTheWallOfThePointersSide) {
    load(genmap_twoRooms());
    const int left = wallAt(0, -1024, 0, 1024), right = wallAt(0, 1024, 0, -1024);
    ASSERT_GE(left, 0);
    ASSERT_GT(right, left);
    struct Case {
        int32_t x, y, expected;
    } cases[] = {
        {-10, 0, left},
        {10, 0, right},
        {-1000, 0, left},
        {5000, 0, -1},
        {-2048 + 5, 500, wallAt(-2048, 1024, -2048, -1024)},
        // On the pair's line itself both walls are 0 away and the later one (the right room's) is
        // nearest; no side is below 0 there, so its partner is given.
        {0, 0, left},
        {0, 700, left},
    };
    for (const Case& c : cases)
        EXPECT_EQ(editor_pickLine(c.x, c.y, -9, 0), c.expected) << c.x << "," << c.y;
    pointHighlight = 3 | VIEW2D_SPRITE_BIT; // a sprite under the pointer
    EXPECT_EQ(editor_pickLine(-10, 0, -9, 0), -1);
    EXPECT_EQ(editor_pickLine(-10, 0, -9, 1), left);
    pointHighlight = 0 | VIEW2D_SPRITE_BIT; // sprite 0 is a sprite too
    EXPECT_EQ(editor_pickLine(-10, 0, -9, 0), -1);
    pointHighlight = VIEW2D_SPRITE_BIT - 1; // the last wall is no sprite
    EXPECT_EQ(editor_pickLine(-10, 0, -9, 0), left);
    pointHighlight = -1;
    selectionLock = 1;
    EXPECT_EQ(editor_pickLine(-10, 0, -9, 0), -9);
    selectionLock = 0;
    numwalls = 0;
    EXPECT_EQ(editor_pickLine(-10, 0, -9, 1), -1);
}

// A pointer exactly at a wall's far end is at distance 0 from it however long the wall is (its nearest
// point is taken as the end, not scaled along a squared length of 2^50): the loop's last wall, ending at
// wall 0's point, wins the tie with wall 0 as the later wall.
TEST_F(View2dTest, LinePickAtTheFarEndOfAVeryLongWall) {
    testmap_addSector({{{16777216, 0}, {16777216, 1000}, {-16777216, 1000}, {-16777216, 0}}});
    ASSERT_EQ(walls[3].point2, 0);
    linehighlightdist = 1024;
    EXPECT_EQ(editor_pickLine(16777216, 0, -9, 0), 3);
    EXPECT_EQ(editor_pickLine(-16777216, 1000, -9, 0), 2); // wall 1's end, wall 2's start: the later
}

// A wall of no length (two points in the same place) has its point as its nearest point: it is picked
// like the walls that meet there, the later of equally near walls winning, and nothing divides by its
// zero length.
TEST_F(View2dTest, LinePickOverAWallOfNoLength) {
    testmap_addSector({{{-1024, -1024}, {1024, -1024}, {1024, 1024}, {1024, 1024}, {-1024, 1024}}});
    ASSERT_EQ(walls[2].x, walls[3].x);
    ASSERT_EQ(walls[2].y, walls[3].y);
    // Walls 1 (ending there), 2 (no length) and 3 (starting there) are all 6 away.
    EXPECT_EQ(editor_pickLine(1030, 1024, -9, 0), 3);
    EXPECT_EQ(editor_pickLine(1024, 1024, -9, 0), 3);
    // Past the start of wall 2 along wall 1: wall 1 is nearest (0 away), wall 2 and 3 are 6 away.
    EXPECT_EQ(editor_pickLine(1024, 1018, -9, 0), 1);
}

// Map points at opposite ends of the int32 range are 2^32 - 1 apart, not one unit: the distances and the
// screen offsets are formed in 64 bits.
TEST_F(View2dTest, PointsAtTheFarEndsOfTheCoordinateRangeStayApart) {
    testmap_addSector({{{2147483000, 0}, {2147483647, 0}, {2147483647, 600}, {2147483000, 600}}});
    grid = 8;
    zoom = 768;
    EXPECT_EQ(editor_pickPoint(-2147483647 - 1, 0, -1), -1);
    EXPECT_EQ(editor_pickPoint(2147483647, 3, -1), 1);
    // The same along y: a point at the top of the range and a pointer at the bottom.
    testmap_addSector({{{0, 2147483000}, {600, 2147483000}, {600, 2147483647}, {0, 2147483647}}});
    EXPECT_EQ(editor_pickPoint(600, -2147483647 - 1, -1), -1);
    EXPECT_EQ(editor_pickPoint(600, 2147483647, -1), 6);
    zoom = 16384;
    struct Case {
        int32_t x, y, cameraX, cameraY;
        int side; // the screen edge the point lies beyond: 1 right, 2 left, 3 below, 4 above
    } cases[] = {
        {2147483000, 0, -524288, 0, 1},
        {-2147483000, 0, 524288, 0, 2},
        {0, 2147483000, 0, -524288, 3},
        {0, -2147483000, 0, 524288, 4},
    };
    for (const Case& c : cases) {
        editorPos = {c.cameraX, c.cameraY, 0};
        int32_t sx = 0, sy = 0;
        editor_projectToScreen2D(c.x, c.y, 0, &sx, &sy);
        const bool beyond[] = {sx >= W, sx < 0, sy >= H, sy < 0};
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(beyond[k], k + 1 == c.side) << c.x << "," << c.y << ": " << sx << "," << sy;
    }
}

// The side view picks a line among the screen points its drawing stored for every wall. A wall pair whose
// stored ends coincide gives the wall of the pointer's side; a pair whose ends differ on the screen in
// any one coordinate (different floor heights there) gives the wall nearest to the pointer, the later of
// equally near ones.
TEST_F(View2dTest, SideViewLinePickOverAWallPair) {
    // The left wall is its loop's last (its point2 is wall 0).
    testmap_addSector({{{0, 100}, {-100, 100}, {-100, -100}, {0, -100}}});
    testmap_addSector({{{0, -100}, {100, -100}, {100, 100}, {0, 100}}});
    testmap_linkWalls();
    const int left = wallAt(0, -100, 0, 100), right = wallAt(0, 100, 0, -100);
    ASSERT_EQ(walls[left].point2, 0);
    ASSERT_EQ(walls[left].nextwall, right);
    ASSERT_GT(right, left);
    sideView = 1;
    zoom = 16384;
    linehighlightdist = 20; // 20 pixels at this zoom
    const int rightEnd = walls[right].point2;
    struct Case {
        int wall, coordinate, shift;
        int32_t pointerX;
        int expected;
    } cases[] = {
        {-1, 0, 0, -2, left},                                       // coinciding ends: the pointer's side
        {-1, 0, 0, 2, right},         {rightEnd, 0, -1, -2, right}, // the right wall's end one pixel left
        {rightEnd, 1, -1, -2, right},                               // ... one pixel up
        {right, 0, -1, -2, right},                                  // its start one pixel left
        {right, 1, 1, -2, right},                                   // ... one pixel down
    };
    for (const Case& c : cases) {
        // The stored screen points: the map points themselves, one of them moved.
        for (int w = 0; w < numwalls; w++) {
            sideViewWallScreen[w][0] = walls[w].x;
            sideViewWallScreen[w][1] = walls[w].y;
        }
        if (c.wall >= 0) sideViewWallScreen[c.wall][c.coordinate] += c.shift;
        aimPointX = c.pointerX;
        aimPointY = 0;
        EXPECT_EQ(editor_pickLine(1000, 1000, -9, 0), c.expected)
            << c.wall << " " << c.coordinate << " " << c.pointerX;
    }
}

// Outside the side view a sprite in a sector the room-over-room display greys out is not picked, also in
// sector 0; a sprite in no sector always can be.
TEST_F(View2dTest, SpritesInGreyedOutSectorsAreNotPicked) {
    load(genmap_twoRooms());
    grid = 8;
    zoom = 512;
    ASSERT_EQ(insertsprite(0, 0), 0);
    sprites[0].x = -1000;
    sprites[0].y = 0;
    highlightSetBit(yaxGraySectors, 0, true);
    EXPECT_EQ(editor_pickPoint(-1000, 0, -1), -1);
    sprites[0].sectnum = -1;
    EXPECT_EQ(editor_pickPoint(-1000, 0, -1), 0 | VIEW2D_SPRITE_BIT);
    sprites[0].sectnum = 0;
    sideView = 1; // the side view greys nothing out
    draw2d_setupSideView();
    editorPos = {-1000, 0, sprites[0].z};
    aimPointX = view2dCenterX;
    aimPointY = view2dCenterY;
    EXPECT_EQ(editor_pickPoint(-1000, 0, -1), 0 | VIEW2D_SPRITE_BIT);
    highlightSetBit(yaxGraySectors, 0, false);
}

void view2dGreySector(int s, bool grey) {
    highlightSetBit(yaxGraySectors, s, grey);
    for (int w = sectors[s].wallptr; w < sectors[s].wallptr + sectors[s].wallnum; w++)
        highlightSetBit(yaxGrayWalls, w, grey);
}

// Two storeys drawn over each other, their outlines apart by a few units and not along the axes: the
// point and line picks pass over the storey the room-over-room display greys out to the one shown, in
// both directions, with the pointer nearer to the greyed storey each time.
TEST_F(View2dTest, PicksPassOverTheGreyedOutStorey) {
    // Sector 0 (walls 0..3) below, sector 1 (walls 4..8) above, a pentagon whose first point lies 24
    // units right of and 6 above sector 0's and whose first wall leans off the x axis.
    testmap_addSector({{{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}}}, -8192, 8192);
    testmap_addSector({{{-1000, -1030}, {1000, -1010}, {1100, 900}, {0, 1200}, {-1100, 900}}}, -24576, -8192);
    grid = 4;
    zoom = 768;
    linehighlightdist = 1024;
    struct Case {
        int grey;     // the greyed sector
        int32_t x, y; // the pointer, nearer to the greyed sector's point or line
        bool line;    // a line pick, else a point pick
        int greyed;   // the pick with the sector greyed
        int shown;    // and with nothing greyed
    } cases[] = {
        {1, -1008, -1029, false, 0, 4}, // 9 from sector 1's first point, 21 from sector 0's
        {0, -1020, -1025, false, 4, 0}, // 5 from sector 0's first point, 25 from sector 1's
        {1, 500, -1016, true, 0, 4},    // 1 from sector 1's first wall, 8 from sector 0's
        {0, 300, -1023, true, 4, 0},    // 1 from sector 0's first wall, 6 from sector 1's
    };
    for (const Case& c : cases) {
        const auto pick = [&] {
            return c.line ? editor_pickLine(c.x, c.y, -3, 0) : editor_pickPoint(c.x, c.y, -3);
        };
        view2dGreySector(c.grey, true);
        EXPECT_EQ(pick(), c.greyed) << c.x << "," << c.y;
        view2dGreySector(c.grey, false);
        EXPECT_EQ(pick(), c.shown) << c.x << "," << c.y;
    }
}

// A red wall whose partner is greyed out stands whichever side of it the pointer is on: the side test
// that would hand the pointer the partner's wall is not made.
TEST_F(View2dTest, ALinePickKeepsTheRedWallWhosePartnerIsGreyedOut) {
    load(genmap_twoRooms());
    const int left = wallAt(0, -1024, 0, 1024), right = wallAt(0, 1024, 0, -1024);
    ASSERT_GE(left, 0);
    ASSERT_GE(right, 0);
    struct Case {
        int grey;     // the greyed sector
        int32_t x, y; // on the greyed sector's side of the pair
        int expected;
    } cases[] = {{1, 13, 377, left}, {0, -13, -377, right}};
    for (const Case& c : cases) {
        view2dGreySector(c.grey, true);
        EXPECT_EQ(editor_pickLine(c.x, c.y, -3, 0), c.expected) << c.grey;
        view2dGreySector(c.grey, false);
        // Shown, the partner is the wall of the pointer's side.
        EXPECT_EQ(editor_pickLine(c.x, c.y, -3, 0), c.expected == left ? right : left) << c.grey;
    }
}

// A zoom of 0 (a corrupt setting) is taken as 1 where the view divides by it: nothing divides by zero.
TEST_F(View2dTest, AZoomOfZeroDividesByOne) {
    testmap_addSector({{{-10, -10}, {10, -10}, {10, 10}, {-10, 10}}}, -8192, 0);
    zoom = 0;
    editorPos = {0, 0, 0};
    editorgridextent = 524288;
    int32_t mx = 0, my = 0;
    editor_screenToMap(view2dCenterX + 2, view2dCenterY - 3, &mx, &my);
    EXPECT_EQ(mx, 2 * 16384);
    EXPECT_EQ(my, -3 * 16384);
    // Every point of the sector lands on the centre: no span between its crossings.
    editor_fillSector2D(0, 7, 0);
    EXPECT_EQ(countPixels(0), W * AREA);
}

int captionCalls = 0;
const char* countedCaption(int) {
    captionCalls++;
    return "s";
}

// Sprite numbers outside 0..16383 have no caption: the game is not asked and nothing is drawn.
TEST_F(View2dTest, NoCaptionForSpriteNumbersOutsideTheArray) {
    gameHooks.spriteText2D = countedCaption;
    zoom = 512;
    captionCalls = 0;
    for (const int number : {-1, MAXSPRITES, MAXSPRITES + 1})
        editor_drawSpriteCaption(number);
    EXPECT_EQ(captionCalls, 0);
    EXPECT_EQ(countPixels(0), W * AREA);
    editor_drawSpriteCaption(MAXSPRITES - 1); // the last sprite is asked for
    EXPECT_EQ(captionCalls, 1);
    gameHooks.spriteText2D = nullptr;
}

TEST_F(View2dTest, ASpriteRightUnderThePointer) {
    load(genmap_boxRoom());
    grid = 8;
    zoom = 512;
    ASSERT_EQ(insertsprite(0, 0), 0);
    sprites[0].x = 100;
    sprites[0].y = -200;
    EXPECT_EQ(editor_pickPoint(100, -200, -1), 0 | VIEW2D_SPRITE_BIT);
}

// The side view picks in pixels around the pointer, among the points on the screen (the first and last
// row and column included).
TEST_F(View2dTest, SideViewPicksAroundThePointer) {
    load(genmap_boxRoom());
    sideView = 1;
    sideViewAngle = 0;
    sideViewElevation = 512; // straight down
    draw2d_setupSideView();
    grid = 8;
    zoom = 16384;
    // Corner (-1024, -1024) at the screen's top-left pixel.
    editorPos = {-1024 + W / 2, -1024 + AREA / 2, 0};
    const int corner = wallAt(-1024, -1024, 1024, -1024);
    ASSERT_GE(corner, 0);
    aimPointX = 3;
    aimPointY = 2;
    EXPECT_EQ(editor_pickPoint(0, 0, -1), corner);
    // A pointer beyond the pick distance down or across, near the corner the other way, picks nothing.
    aimPointX = 1;
    aimPointY = pointhighlightdist + 1;
    EXPECT_EQ(editor_pickPoint(0, 0, -1), -1);
    aimPointX = pointhighlightdist + 1;
    aimPointY = 1;
    EXPECT_EQ(editor_pickPoint(0, 0, -1), -1);
    aimPointX = 3;
    aimPointY = 2;
    editorPos.x += 1; // the corner one pixel off the screen
    EXPECT_EQ(editor_pickPoint(0, 0, -1), -1);
    editorPos.x -= 1;
    editorPos.y += 1;
    EXPECT_EQ(editor_pickPoint(0, 0, -1), -1);
    // The right and bottom edges: corner (1024, 1024) at (W - 1, AREA - 1 + 25).
    editorPos = {1024 - (W - 1 - W / 2), 1024 - (H - 1 - AREA / 2), 0};
    const int far = wallAt(1024, 1024, -1024, 1024);
    aimPointX = W - 1;
    aimPointY = H - 1;
    EXPECT_EQ(editor_pickPoint(0, 0, -1), far);
    editorPos.x -= 1;
    EXPECT_EQ(editor_pickPoint(0, 0, -1), -1);
    editorPos.x += 1;
    editorPos.y -= 1;
    EXPECT_EQ(editor_pickPoint(0, 0, -1), -1);
}

// In the side view a point's height is taken from the camera's in 64 bits: a floor 2^32 - 1000 below
// the camera lies far under the screen, not 1000 above the camera, and its points cannot be picked
// however large the pick distance.
TEST_F(View2dTest, SideViewPointsFarBelowTheCameraAreNotPicked) {
    struct Case {
        int32_t floorZ, cameraZ;
        bool picked;
    } cases[] = {{0, -8192, true}, {2147483000, -2147483296, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.floorZ);
        load(genmap_boxRoom());
        sectors[0].floorz = c.floorZ;
        sideView = 1;
        sideViewAngle = 0;
        sideViewElevation = 256;
        draw2d_setupSideView();
        grid = 4;
        pointhighlightdist = 30000;
        zoom = 768;
        editorPos = {0, 0, c.cameraZ};
        aimPointX = W / 2;
        aimPointY = AREA / 2;
        EXPECT_EQ(editor_pickPoint(0, 0, -1) >= 0, c.picked);
    }
}

// A tilt left over from the side view does not act once the view is flat again.
TEST_F(View2dTest, ScreenToMapIgnoresALeftOverTilt) {
    sideViewSin = 8000;
    sideViewAngle = 300;
    sideView = 0;
    zoom = 16384;
    editorPos = {0, 0, 0};
    int32_t mx, my;
    editor_screenToMap(view2dCenterX + 30, view2dCenterY + 40, &mx, &my);
    EXPECT_EQ(mx, 30);
    EXPECT_EQ(my, 40);
}

TEST_F(View2dTest, ScreenToMapClampsToTheGridExtent) {
    editorgridextent = 65536;
    zoom = 16384;
    editorPos.x = 900000;
    editorPos.y = -900000;
    int32_t mx = 0, my = 0;
    editor_screenToMap(view2dCenterX + 10, view2dCenterY - 10, &mx, &my);
    EXPECT_EQ(editorPos.x, 65536);
    EXPECT_EQ(editorPos.y, -65536);
    EXPECT_EQ(mx, 65536);
    EXPECT_EQ(my, -65536);
    editorPos.x = 1000;
    editorPos.y = 2000;
    zoom = 256; // 64 map units a pixel
    editor_screenToMap(view2dCenterX + 10, view2dCenterY - 3, &mx, &my);
    EXPECT_EQ(mx, 1000 + 640);
    EXPECT_EQ(my, 2000 - 192);
    editor_screenToMap(view2dCenterX - 100000, view2dCenterY + 100000, &mx, &my);
    EXPECT_EQ(mx, -65536);
    EXPECT_EQ(my, 65536);
    // Screen points at the ends of the int32 range: their offsets from the centre need 64 bits.
    editor_screenToMap(-2147483647 - 1, -2147483647 - 1, &mx, &my);
    EXPECT_EQ(mx, -65536);
    EXPECT_EQ(my, -65536);
    editor_screenToMap(2147483647, 2147483647, &mx, &my);
    EXPECT_EQ(mx, 65536);
    EXPECT_EQ(my, 65536);
}

// The side view: the screen point maps back to the map point it was projected from (within the
// rounding of one pixel), and the side-view point-in-sector test follows the drawn outline.
TEST_F(View2dTest, SideViewScreenToMapInvertsTheProjection) {
    sideView = 1;
    sideViewAngle = 200;
    sideViewElevation = 256;
    draw2d_setupSideView();
    zoom = 4096;
    editorPos = {5000, -3000, 0};
    for (const auto& [dx, dy] :
         std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {800, 0}, {0, 800}, {-640, 480}}) {
        int32_t sx, sy;
        draw2d_projectPoint(&sx, &sy, dx, dy, zoom);
        int32_t mx, my;
        editor_screenToMap(view2dCenterX + sx, view2dCenterY + sy, &mx, &my);
        EXPECT_NEAR(mx, editorPos.x + dx, 12) << dx << "," << dy;
        EXPECT_NEAR(my, editorPos.y + dy, 12) << dx << "," << dy;
    }
}

TEST_F(View2dTest, SideViewPointInSector) {
    load(genmap_boxRoom());
    sideView = 1;
    sideViewAngle = 0;
    sideViewElevation = 512; // straight down: the outline is the flat one
    draw2d_setupSideView();
    zoom = 8192; // half a pixel a unit: the box spans -512..512 pixels around the centre
    editorPos = {0, 0, 0};
    EXPECT_EQ(editor_pointInSector2D(view2dCenterX + 100, view2dCenterY + 100, zoom, 0, 0, 0), 1);
    EXPECT_EQ(editor_pointInSector2D(view2dCenterX + 600, view2dCenterY, zoom, 0, 0, 0), 0);
    EXPECT_EQ(numsectors, 1);
    EXPECT_EQ(numwalls, 4);
    EXPECT_EQ(editor_pointInSector2D(0, 0, zoom, 0, 0, 5), -1);
    // A sector whose walls do not start at wall 0, right of the box: 1024..1536 pixels off the centre.
    const int right = testmap_addSector({{{2048, -512}, {3072, -300}, {3072, 512}, {2048, 700}}});
    EXPECT_EQ(editor_pointInSector2D(view2dCenterX + 1200, view2dCenterY + 100, zoom, 0, 0, right), 1);
    EXPECT_EQ(editor_pointInSector2D(view2dCenterX + 1200, view2dCenterY - 300, zoom, 0, 0, right), 0);
    EXPECT_EQ(editor_pointInSector2D(view2dCenterX + 100, view2dCenterY + 100, zoom, 0, 0, right), 0);
}

TEST_F(View2dTest, SideViewCannotTestASectorOfMoreThan512Walls) {
    std::vector<TestPoint> ring;
    for (int i = 0; i < 600; i++) {
        const double a = -2 * M_PI * i / 600;
        ring.push_back(
            {int32_t(std::lround(20000 * std::cos(a))), int32_t(std::lround(20000 * std::sin(a)))});
    }
    testmap_addSector({ring});
    sideView = 1;
    draw2d_setupSideView();
    EXPECT_EQ(editor_pointInSector2D(view2dCenterX, view2dCenterY, zoom, 0, 0, 0), -1);
    sideView = 0;
    EXPECT_EQ(editor_pointInSector2D(view2dCenterX, view2dCenterY, zoom, 0, 0, 0), 1);
}

TEST_F(View2dTest, LabelsPastTheirMarginAreNotDrawn) {
    zoom = 128; // margin (128 * (4n + 2)) >> 8 = 7 pixels for "abc"; screen = centre + map / 128
    editorPos = {0, 0, 0};
    struct Case {
        int32_t x, y;
        bool drawn;
    } cases[] = {
        {0, 0, true},
        // x0 = px - 6 must stay above -7.
        {-321 * 128, 0, false},
        {-320 * 128, 0, true},
        // x0 + 14 below 640 + 7.
        {319 * 128, 0, false},
        {318 * 128, 0, true},
        // py - 4 above -7 (py = 227 + y / 128).
        {0, -230 * 128, false},
        {0, -229 * 128, true},
        // py + 3 below 454 + 7.
        {0, 231 * 128, false},
        {0, 230 * 128, true},
    };
    for (const Case& c : cases) {
        clearFrame();
        drawlabel("abc", 1, 2, 3, c.x, c.y, 0);
        const bool drawn =
            std::any_of(renderview_frame(), renderview_frame() + W * H, [](uint8_t p) { return p; });
        EXPECT_EQ(drawn, c.drawn) << c.x << "," << c.y;
    }
    // The box: border corners and the border line above the text.
    clearFrame();
    drawlabel("abc", 1, 2, 3, 0, 0, 0);
    const int x0 = 320 - 6, py = 227;
    EXPECT_EQ(pixel(x0 - 2, py - 5), 3);
    EXPECT_EQ(pixel(x0 + 12, py + 3), 3);
    EXPECT_EQ(pixel(x0 + 4, py - 6), 3);
    EXPECT_EQ(pixel(x0 - 1, py - 5), 2);
    // The row under the text is background from one pixel inside the left corner to the right one.
    for (int x = x0 - 1; x <= x0 + 11; x++)
        EXPECT_EQ(pixel(x, py + 3), 2) << x;
}

// The whole box of a label against its outline, at the centre and where it touches each edge of the map
// area: a border of lines one pixel off the background frame with the background's corners
// in the border colour, clipped to the screen and the map area (the text itself is not compared).
TEST_F(View2dTest, LabelBoxesAtTheCentreAndAtTheEdges) {
    zoom = 128; // screen = centre + map / 128
    editorPos = {0, 0, 0};
    const int n = 3;
    struct Case {
        int px, py; // the label's screen point
    } cases[] = {
        {320, 227},           // the centre
        {2 * n + 2, 227},     // left corners at column 0
        {2 * n + 1, 227},     // left corners one column off the screen
        {W - 1 - 2 * n, 227}, // right corners in the last column
        {W - 2 * n, 227},     // right corners one column off the screen
        {320, 5},             // top corners on row 0
        {320, 4},             // top corners one row off the screen
        {320, AREA - 1 - 3},  // bottom corners on the map area's last row
        {320, AREA - 3},      // bottom corners on the first status row: not drawn
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.px << "," << c.py);
        clearFrame();
        drawlabel("abc", 1, 2, 3, (c.px - 320) * 128, (c.py - 227) * 128, 0);
        const int x0 = c.px - 2 * n, y = c.py, r = x0 + 4 * n;
        std::vector<int> expected(size_t(W) * H, 0);
        auto put = [&](int x, int yy, int colour) {
            if (x >= 0 && x < W && yy >= 0 && yy < AREA) expected[size_t(yy) * W + x] = colour;
        };
        for (int x = x0 - 2; x <= r; x++) { // border above and below
            put(x, y - 6, 3);
            put(x, y + 4, 3);
        }
        for (int yy = y - 5; yy <= y + 3; yy++) { // border left and right
            put(x0 - 3, yy, 3);
            put(r + 1, yy, 3);
        }
        for (int yy = y - 5; yy <= y + 3; yy++) // the background frame inside
            for (int x = x0 - 2; x <= r; x++)
                put(x, yy, 2);
        for (const auto& [x, yy] : {std::pair{x0 - 2, y - 5}, {r, y - 5}, {x0 - 2, y + 3}, {r, y + 3}})
            put(x, yy, 3);
        int differences = 0;
        for (int yy = 0; yy < H; yy++)
            for (int x = 0; x < W; x++) {
                // The text's cells; their last row is the text's own below the map area.
                const bool text = (x >= x0 && x <= r - 2 && yy >= y - 4 && yy <= y + 2) ||
                                  (x >= x0 - 1 && x <= r - 1 && yy == y + 3 && yy >= AREA);
                if (text) continue;
                if (pixel(x, yy) != expected[size_t(yy) * W + x] && differences++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << yy << ": " << int(pixel(x, yy)) << " expected "
                                  << expected[size_t(yy) * W + x];
            }
        EXPECT_EQ(differences, 0);
    }
}

TEST_F(View2dTest, LineBetweenMapPointsRestoresThePattern) {
    zoom = 16384;
    draw2d_linePattern = 0x12345678;
    const int32_t a[3] = {-100, 10, 0}, b[3] = {100, 10, 0};
    editor_drawLine2D(a, b, 9, 0xFFFFFFFF);
    EXPECT_EQ(draw2d_linePattern, 0x12345678u);
    for (int x = 220; x <= 420; x++)
        ASSERT_EQ(pixel(x, 237), 9) << x;
}

const char* captionText(int) {
    return "s";
}

TEST_F(View2dTest, SpriteCaptionColours) {
    load(genmap_boxRoom());
    gameHooks.spriteText2D = captionText;
    zoom = 512;
    timer_tickCount = 0; // pulse 0
    ASSERT_EQ(insertsprite(0, 0), 0);
    sprites[0].x = sprites[0].y = sprites[0].z = 0;
    sprites[0].picnum = 5;
    tileSpriteColor[5] = {3, 6};
    const int cornerX = 320 - 2 - 2, cornerY = 227 - 5;
    struct Case {
        uint16_t cstat;
        bool highlighted;
        int16_t sector;
        int border, background;
    } cases[] = {
        {0, false, 0, 100 + 3, 100 + 3},  // plain: the tile colour
        {1, false, 0, 100 + 5, 100 + 6},  // blocking: 2D colour 5 round the tile's blocking colour
        {0, true, 0, 100 + 14, 100 + 14}, // highlighted
        {0, false, -1, 100 + 4, 100 + 4}, // in no sector
    };
    for (const Case& c : cases) {
        clearFrame();
        sprites[0].cstat = c.cstat;
        sprites[0].sectnum = c.sector;
        highlightSetBit(selSprites, 0, c.highlighted);
        editor_drawSpriteCaption(0);
        EXPECT_EQ(pixel(cornerX, cornerY), c.border) << c.cstat << " " << c.highlighted << " " << c.sector;
        EXPECT_EQ(pixel(cornerX + 1, cornerY), c.background)
            << c.cstat << " " << c.highlighted << " " << c.sector;
    }
    // Under the pointer, at pulse 16: the background brightens by 4 for tile colours outside 8..15 and
    // darkens by 8 inside; the border is the darker of background and base (blocking: 2D colour 5).
    highlightSetBit(selSprites, 0, false);
    sprites[0].sectnum = 0;
    pointHighlight = 0 | VIEW2D_SPRITE_BIT;
    timer_tickCount = 32;
    struct PointedCase {
        uint8_t tileColour;
        uint16_t cstat;
        int border, background;
    } pointed[] = {
        {3, 0, 100 + 3, 100 + 3 + 4},
        {10, 0, 100 + 10 - 8, 100 + 10 - 8},
        {3, 1, 100 + 5, 100 + 3 + 4},
    };
    for (const PointedCase& c : pointed) {
        clearFrame();
        tileSpriteColor[5] = {c.tileColour, c.tileColour};
        sprites[0].cstat = c.cstat;
        editor_drawSpriteCaption(0);
        EXPECT_EQ(pixel(cornerX, cornerY), c.border) << int(c.tileColour) << " " << c.cstat;
        EXPECT_EQ(pixel(cornerX + 1, cornerY), c.background) << int(c.tileColour) << " " << c.cstat;
    }
    pointHighlight = -1;
    gameHooks.spriteText2D = nullptr;
    clearFrame();
    editor_drawSpriteCaption(0);
    EXPECT_EQ(countPixels(0), W * AREA);
}

// ---- brute-force picks on generated maps ----

struct Candidate {
    int wall;
    double distance;
};

// The nearest point of each wall in double precision: every wall within limit + 2 with its distance.
std::vector<Candidate> lineCandidates(int32_t mx, int32_t my, double limit) {
    std::vector<Candidate> found;
    for (int w = 0; w < numwalls; w++) {
        const wall &a = walls[w], &b = walls[a.point2];
        const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
        const double L2 = dx * dx + dy * dy;
        double t = L2 > 0 ? ((double(mx) - a.x) * dx + (double(my) - a.y) * dy) / L2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        const double d = std::fabs(a.x + t * dx - mx) + std::fabs(a.y + t * dy - my);
        if (d <= limit + 2) found.push_back({w, d});
    }
    return found;
}

void checkLinePick(int32_t mx, int32_t my) {
    const double limit = linehighlightdist;
    const int got = editor_pickLine(mx, my, -7, 0);
    const auto found = lineCandidates(mx, my, limit);
    double best = 1e300;
    for (const Candidate& c : found)
        best = std::min(best, c.distance);
    if (got < 0) {
        ASSERT_TRUE(found.empty() || best > limit - 2) << mx << "," << my << " best " << best;
        return;
    }
    auto it = std::find_if(found.begin(), found.end(), [&](const Candidate& c) { return c.wall == got; });
    ASSERT_NE(it, found.end()) << mx << "," << my << " picked " << got;
    ASSERT_LE(it->distance, best + 2) << mx << "," << my;
    const int next = walls[got].nextwall;
    if (next >= 0) {
        const wall &a = walls[got], &b = walls[a.point2];
        const int64_t side =
            (int64_t(mx) - a.x) * (int64_t(b.y) - a.y) + (int64_t(a.x) - b.x) * (int64_t(my) - a.y);
        ASSERT_LE(side, 0) << "the pointer lies on the other wall's side: " << mx << "," << my;
    }
}

// The point pick by the rules: walls sector by sector, a red wall never replacing a white one on a tie,
// the later otherwise; then sprites, strictly nearer or equally near and highlighted.
int expectedPointPick(int32_t mx, int32_t my) {
    int64_t limit = grid > 0 ? pointhighlightdist : 0;
    int result = -1;
    for (int s = 0; s < numsectors; s++)
        for (int w = sectors[s].wallptr; w < sectors[s].wallptr + sectors[s].wallnum; w++) {
            const int64_t d = std::llabs(int64_t(walls[w].x) - mx) + std::llabs(int64_t(walls[w].y) - my);
            if (d > limit) continue;
            const bool redOverWhite =
                d == limit && result >= 0 && walls[result].nextwall < 0 && walls[w].nextwall >= 0;
            if (!redOverWhite) result = w, limit = d;
        }
    if (zoom >= 256)
        for (int i = 0; i < MAXSPRITES; i++) {
            if (sprites[i].statnum >= MAXSTATUS) continue;
            const int64_t d = std::llabs(int64_t(sprites[i].x) - mx) + std::llabs(int64_t(sprites[i].y) - my);
            if (d < limit || (d == limit && highlightBit(selSprites, i))) result = i | 0x4000, limit = d;
        }
    return result;
}

void randomPicks(uint32_t seed, int count) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> offset(-1500, 1500), pick(0, 3);
    for (int i = 0; i < count; i++) {
        int32_t mx, my;
        const int w = int(random() % numwalls);
        switch (pick(random)) {
        case 0: // on a wall point
            mx = walls[w].x, my = walls[w].y;
            break;
        case 1: { // at a sprite
            int s = int(random() % MAXSPRITES);
            if (sprites[s].statnum >= MAXSTATUS) s = 0;
            mx = sprites[s].x + offset(random) / 8, my = sprites[s].y + offset(random) / 8;
            break;
        }
        default: { // somewhere around a wall
            const wall &a = walls[w], &b = walls[a.point2];
            const double t = (random() % 1001) / 1000.0;
            mx = int32_t(a.x + t * (b.x - a.x)) + offset(random),
            my = int32_t(a.y + t * (b.y - a.y)) + offset(random);
        }
        }
        pointHighlight = int16_t(editor_pickPoint(mx, my, -3));
        ASSERT_EQ(pointHighlight, expectedPointPick(mx, my)) << mx << "," << my;
        if (pointHighlight >= 0x4000) pointHighlight = -1; // let the line pick run everywhere
        checkLinePick(mx, my);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST_F(View2dTest, RandomPicksAgreeWithABruteForceSearch) {
    struct MapCase {
        const char* name;
        GenMap map;
        int pointers;
    };
    GenMap rooms = genmap_twoRooms(), grid64 = genmap_grid(64, 1024);
    genmap_fillSprites(rooms, 6);
    genmap_fillSprites(grid64, 128);
    MapCase cases[] = {
        {"two rooms", rooms, 10000}, {"grid", grid64, 10000}, {"maximal", genmap_maximal(), 2000}};
    for (MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.map);
        grid = 8;
        zoom = 768;
        std::mt19937 random(7);
        for (int i = 0; i < MAXSPRITES; i++)
            highlightSetBit(selSprites, i, random() % 3 == 0);
        randomPicks(11, c.pointers);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Points this near a wall may count either way (the generator's rule on walls, the engine's second
// count at the point moved by one unit).
bool nearWallOf(int sectorNumber, int32_t x, int32_t y) {
    const sector& sec = sectors[sectorNumber];
    for (int w = sec.wallptr; w < sec.wallptr + sec.wallnum; w++) {
        const wall &a = walls[w], &b = walls[a.point2];
        const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
        const double t =
            std::clamp(((double(x) - a.x) * dx + (double(y) - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        if (std::hypot(a.x + t * dx - x, a.y + t * dy - y) <= 2) return true;
    }
    return false;
}

TEST_F(View2dTest, FlatPointInSectorAgreesWithTheGenerator) {
    const GenMap maps[] = {genmap_twoRooms(), genmap_sectorWithHole(), genmap_ring(12, 5000),
                           genmap_grid(64, 1024)};
    std::mt19937 random(3);
    std::uniform_int_distribution<int32_t> coordinate(-6000, 10000);
    for (const GenMap& map : maps) {
        load(map);
        for (int i = 0; i < 2000; i++) {
            const int32_t x = coordinate(random), y = coordinate(random);
            const int s = int(random() % map.sectors.size());
            if (nearWallOf(s, x, y)) continue;
            ASSERT_EQ(editor_pointInSector2D(0, 0, zoom, x, y, s), genmap_pointInSector(map, s, x, y) ? 1 : 0)
                << s << ": " << x << "," << y;
        }
    }
}

// ---- the fill against a polygon scan ----

// The pixels of the map area inside the sector by the even-odd rule over each row's crossings (zoom
// 16384, view at the origin: screen = centre + map point).
std::vector<uint8_t> scanFill(int sectorNumber, uint8_t colour) {
    std::vector<uint8_t> expected(size_t(W) * AREA, 0);
    int32_t top = INT32_MAX, bottom = INT32_MIN;
    const sector& sec = sectors[sectorNumber];
    for (int w = sec.wallptr; w < sec.wallptr + sec.wallnum; w++) {
        top = std::min(top, walls[w].y + AREA / 2);
        bottom = std::max(bottom, walls[w].y + AREA / 2);
    }
    for (int row = std::max(top, 0); row <= std::min(bottom, AREA - 1); row++) {
        const double y = row - AREA / 2;
        std::vector<double> crossings;
        for (int w = sec.wallptr; w < sec.wallptr + sec.wallnum; w++) {
            const wall &a = walls[w], &b = walls[a.point2];
            const double y1 = std::min(a.y, b.y), y2 = std::max(a.y, b.y);
            if (!(y1 <= y && y < y2)) continue;
            crossings.push_back(W / 2 + a.x + (y - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y));
        }
        for (int x = 0; x < W; x++) {
            int left = 0;
            bool onCrossing = false;
            for (double c : crossings) {
                left += c < x;
                onCrossing |= c == x;
            }
            if (!onCrossing && (left & 1)) expected[size_t(row) * W + x] = colour;
        }
    }
    return expected;
}

TEST_F(View2dTest, FillMatchesAPolygonScanAtEveryScreenEdge) {
    const std::vector<TestLoop> shapes[] = {
        {{{-420, -50}, {-100, -50}, {-100, 60}, {-420, 60}}}, // past the left edge
        {{{200, -50}, {500, -50}, {500, 60}, {200, 60}}},     // past the right edge
        {{{-50, -300}, {60, -300}, {60, -100}, {-50, -100}}}, // past the top
        {{{-50, 100}, {60, 100}, {60, 400}, {-50, 400}}},     // past the bottom
        {{{-400, 0}, {-300, -100}, {-200, 0}, {-300, 100}}},  // a diamond past the left edge
        {{{-600, -300}, {600, -300}, {600, 300}, {-600, 300}},
         {{-100, -100}, {-100, 100}, {100, 100}, {100, -100}}},
    };
    zoom = 16384;
    editorPos = {0, 0, 0};
    for (size_t i = 0; i < std::size(shapes); i++) {
        SCOPED_TRACE(i);
        numsectors = 0;
        numwalls = 0;
        const int s = testmap_addSector(shapes[i], -8192, 0);
        clearFrame();
        editor_fillSector2D(s, 7, 0);
        const auto expected = scanFill(s, 7);
        int differences = 0;
        for (int y = 0; y < AREA; y++)
            for (int x = 0; x < W; x++)
                if (pixel(x, y) != expected[size_t(y) * W + x] && differences++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(pixel(x, y)) << " expected "
                                  << int(expected[size_t(y) * W + x]);
        EXPECT_EQ(differences, 0);
        EXPECT_GT(countPixels(7), 0);
        for (int y = AREA; y < H; y++)
            for (int x = 0; x < W; x++)
                ASSERT_EQ(pixel(x, y), 0);
    }
}

// A highlighted sector's fill seen from a camera off the origin with x != y, once from straight above and
// once in the side view turned off the axes and tilted, against its outline projected here in floating
// point (turned by the view angle, scaled by the zoom, squeezed by the tilt's sine and shifted by the
// floor's height below the camera times the tilt's cosine). The integer projection may round a pixel
// either way, so pixels within two of the outline are not judged; every other pixel of the map area must
// be filled exactly when it lies inside. The non-convex outline runs off the bottom of the screen in the
// side view.
TEST_F(View2dTest, FillFollowsTheOutlineProjectedFromAnOffCentreCamera) {
    const TestLoop around = {{-350, -210}, {90, -260},  {380, -40}, {150, 40},
                             {310, 230},   {-120, 280}, {-300, 60}};
    struct Case {
        const char* name;
        int side;
        int16_t angle, elevation;
    } cases[] = {{"from above, the side view's turn and tilt left over", 0, 300, 300},
                 {"side view", 1, 300, 300}};
    const int32_t floorZ = -3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        numsectors = 0;
        numwalls = 0;
        editorPos = {1237, -871, -5000};
        zoom = 10000;
        sideView = c.side;
        sideViewAngle = c.angle;
        sideViewElevation = c.elevation;
        draw2d_setupSideView();
        TestLoop loop;
        for (const auto& [dx, dy] : around)
            loop.push_back({editorPos.x + dx, editorPos.y + dy});
        const int s = testmap_addSector({loop}, -30000, floorZ);
        clearFrame();
        editor_fillSector2D(s, 7, 0);

        const double scale = zoom / 16384.0, turn = 2 * M_PI * c.angle / 2048,
                     tilt = 2 * M_PI * c.elevation / 2048;
        std::vector<std::pair<double, double>> screen;
        for (const auto& [dx, dy] : around) {
            double x = dx, y = dy;
            if (c.side) {
                x = dx * std::cos(turn) - dy * std::sin(turn);
                y = (dx * std::sin(turn) + dy * std::cos(turn)) * std::sin(tilt) +
                    (floorZ - editorPos.z) / 16.0 * std::cos(tilt);
            }
            screen.push_back({view2dCenterX + x * scale, view2dCenterY + y * scale});
        }
        int judged = 0, inside = 0, differences = 0;
        for (int y = 0; y < AREA; y++)
            for (int x = 0; x < W; x++) {
                bool in = false;
                double nearest = 1e9;
                for (size_t i = 0; i < screen.size(); i++) {
                    const auto [ax, ay] = screen[i];
                    const auto [bx, by] = screen[(i + 1) % screen.size()];
                    if ((ay <= y) != (by <= y) && x < ax + (y - ay) * (bx - ax) / (by - ay)) in = !in;
                    const double len2 = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
                    const double t =
                        std::clamp(((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / len2, 0.0, 1.0);
                    nearest = std::min(nearest, std::hypot(ax + t * (bx - ax) - x, ay + t * (by - ay) - y));
                }
                if (nearest < 2) continue;
                judged++;
                inside += in;
                if (pixel(x, y) != (in ? 7 : 0) && differences++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(pixel(x, y)) << " expected "
                                  << (in ? 7 : 0);
            }
        EXPECT_EQ(differences, 0);
        EXPECT_GT(inside, 50000);
        EXPECT_GT(judged - inside, 50000);
        for (int y = AREA; y < H; y++)
            for (int x = 0; x < W; x++)
                ASSERT_EQ(pixel(x, y), 0);
    }
    sideView = 0;
}

// A sector whose floor lies below the highest highlighted floor starts its fill one row lower. The
// square (-10, -10)..(10, 10) at zoom 16384 covers rows 217..236 (map y -10..9), columns 311..329.
TEST_F(View2dTest, FillSkipsItsFirstRowBelowTheHighestHighlightedFloor) {
    testmap_addSector({{{-10, -10}, {10, -10}, {10, 10}, {-10, 10}}}, -8192, 0);
    zoom = 16384;
    editorPos = {0, 0, 0};
    struct Case {
        int32_t minFloorZ;
        int firstRow;
    } cases[] = {{0, 217}, {300, 217}, {-1, 218}, {-300, 218}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minFloorZ);
        selSectorMinFloorZ = c.minFloorZ;
        clearFrame();
        editor_fillSector2D(0, 7, 0);
        for (int y = 0; y < AREA; y++)
            for (int x = 0; x < W; x++) {
                const bool inside = y >= c.firstRow && y <= 236 && x >= 311 && x <= 329;
                ASSERT_EQ(pixel(x, y), inside ? 7 : 0) << x << "," << y;
            }
    }
    selSectorMinFloorZ = 0;
}

TEST_F(View2dTest, FillPulsesAndIsTranslucentOnRequest) {
    testmap_addSector({{{-10, -10}, {10, -10}, {10, 10}, {-10, 10}}}, -8192, 0);
    zoom = 16384;
    timer_tickCount = 32; // sine of 512: 16384 >> 10 = 16, half of it 8
    editor_fillSector2D(0, -1, 0);
    EXPECT_EQ(pixel(320, 227), 100 + 14 - 8);
    std::vector<uint8_t> table(65536);
    for (int i = 0; i < 65536; i++)
        table[i] = uint8_t(i / 256 + i % 256); // frame + colour
    blendtable[0] = table.data();
    clearFrame();
    std::fill(renderview_frame() + 227 * W, renderview_frame() + 228 * W, uint8_t(3));
    editor_fillSector2D(0, 20, 1);
    EXPECT_EQ(pixel(320, 227), 23);
    blendtable[0] = nullptr;
    clearFrame();
    editor_fillSector2D(-1, 20, 0);
    EXPECT_EQ(countPixels(0), W * AREA);
}

// ---- the fade ----

TEST_F(View2dTest, FadeOverEveryPaletteIndex) {
    struct Case {
        int32_t keep;
        std::vector<int> kept;
    } cases[] = {{9, {9}}, {0x0B0A09, {9, 10, 11}}, {0x0100, {0, 1}}};
    const uint8_t dim = uint8_t(250 - 25);
    for (const Case& c : cases) {
        for (int i = 0; i < W * H; i++)
            renderview_frame()[i] = uint8_t(i);
        editor_fadeFrame2D(c.keep);
        for (int i = 0; i < W * H; i++) {
            const uint8_t before = uint8_t(i);
            uint8_t expected = before;
            if (i < W * AREA && std::find(c.kept.begin(), c.kept.end(), before) == c.kept.end())
                expected = before == dim ? 0 : before == 0 ? 0 : dim;
            ASSERT_EQ(renderview_frame()[i], expected) << "keep " << c.keep << " value " << int(before);
        }
    }
}

} // namespace
