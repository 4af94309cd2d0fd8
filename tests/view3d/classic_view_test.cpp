// View set-up of drawrooms: angles, horizon, the camera sector, rotated tile copies, the cached tables,
// the mirror camera and the render-mode dispatch.
#include "tests/view3d/render_testutil.h"

#include "engine/art/tiles.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_view.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/core/upcalls.h"
#include "engine/platform/timer.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace rendertest;

namespace {

class ClassicViewTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        load(genmap_twoRooms());
        openFrame(160, 120);
    }
};

struct AngleCase {
    int32_t angleQ16;
    int16_t viewAngle;
    int32_t angleQ16Masked;
};
const AngleCase kAngles[] = {
    {-32768, 2047, int32_t(-32768) & 0x7FFFFFF}, // -0.5 unit rounds away from zero
    {32768, 1, 32768},
    {-1, 0, 0x7FFFFFF},
    {512 << 16, 512, 512 << 16},
    {(2048 + 3) << 16, 3, (2051 << 16) & 0x7FFFFFF},
    {(100 << 16) + 0x7FFF, 100, (100 << 16) + 0x7FFF},
};

TEST_F(ClassicViewTest, AngleIsRoundedAndMasked) {
    for (const AngleCase& c : kAngles) {
        SCOPED_TRACE(c.angleQ16);
        classicSetCamera(0, 0, 0, c.angleQ16, 100 << 16);
        EXPECT_EQ(viewAngle, c.viewAngle);
        EXPECT_EQ(viewAngleQ16, c.angleQ16Masked);
    }
    classicSetCamera(0, 0, 0, 512 << 16, 100 << 16);
    EXPECT_EQ(viewCos, 0);
    EXPECT_EQ(viewSin, 16384);
}

TEST_F(ClassicViewTest, LevelHorizonIsTheWindowsMiddleRow) {
    classicSetCamera(0, 0, 0, 0, 100 << 16);
    EXPECT_EQ(viewHorizonQ16, (viewHeight >> 1) << 16);
    EXPECT_EQ(viewHorizonRow, viewHeight >> 1);
    classicSetCamera(0, 0, 0, 0, 110 << 16);
    EXPECT_GT(viewHorizonRow, viewHeight >> 1); // a larger horizon moves the horizon row down
}

// The horizon row moves by (horizon - 100) * xscale / range rows, both ways, and the clip bounds of the
// edge rows follow it; the expected values are worked out here in floating point.
TEST_F(ClassicViewTest, HorizonRowAndClipBoundsFollowTheHorizon) {
    // The last two put the horizon row above the window: a negative row, rounded half a row down and
    // then to the row below (an arithmetic shift).
    for (const int32_t horizon : {100 << 16, (137 << 16) + 0x5000, (41 << 16) + 0x3000, 260 << 16,
                                  -(40 << 16) + 0x3000, -(90 << 16)}) {
        SCOPED_TRACE(horizon / 65536.0);
        classicSetCamera(0, 0, 0, 0, horizon);
        const double rows = (horizon / 65536.0 - 100) * viewXScale / viewRange;
        EXPECT_NEAR(viewHorizonQ16 / 65536.0, (viewHeight >> 1) + rows, 1.0 / 4096);
        const double q = viewHorizonQ16 / 65536.0;
        EXPECT_EQ(viewHorizonRow, int32_t(q >= 0 ? std::floor(q + 0.5) : std::floor(q - 0.5)));
        EXPECT_EQ(viewUpperClip, -viewHorizonRow * viewXScaleInv);
        EXPECT_EQ(viewLowerClip, (viewHeight - viewHorizonRow) * viewXScaleInv);
    }
}

// The visibility values of a frame by render mode and GL shading formula, worked out by hand for a map
// visibility of 700 and a view 160 columns wide.
TEST_F(ClassicViewTest, VisibilityFollowsTheRenderModeAndTheShadingFormula) {
    static int32_t shading;
    glCalls.newShading = [] { return shading; };
    viewVisibility = 700;
    const struct {
        int mode, shading;
        int32_t global; // -1: the classic formula, from the viewing range and the x scale
    } cases[] = {
        {0, 4, -1},    {3, 4, 112000}, {3, 3, 266}, {3, 2, 266}, {3, 1, 407}, {3, 0, 407},
        {4, 4, 22400}, {4, 3, 52},     {4, 2, 52},  {4, 1, 80},  {4, 0, 80},
    };
    const double i = std::floor(double(viewRangeRecip) * viewXScale / 65536);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " shading " << c.shading);
        currentRendmode = c.mode;
        shading = c.shading;
        viewGlobalVisibility2 = -12345;
        classicSetCamera(0, 0, 0, 0, 100 << 16);
        const int32_t global = c.global >= 0 ? c.global : int32_t(std::floor(700 * i / 65536));
        EXPECT_EQ(viewGlobalVisibility, global);
        EXPECT_EQ(viewGlobalVisibility2, c.mode == 3 ? int32_t(std::floor(700 * i / 65536)) : -12345);
        const double plane = std::floor(double(global) * viewAspectRecip / 65536);
        EXPECT_EQ(viewPlaneVisibility, int32_t(plane));
        EXPECT_EQ(planeVisibility, int32_t(std::floor(plane * 320 / 256)));
        EXPECT_EQ(parallaxVisibility, int32_t(std::floor(512.0 * parallaxVisibilityBase * i / 65536)));
    }
    currentRendmode = 0;
    glCalls.newShading = nullptr;
}

TEST_F(ClassicViewTest, SectorPlus4096IsUsedWithoutASearch) {
    // The camera point lies in sector 0 (x < 0); 4096 + 1 still draws from sector 1.
    clearFrame();
    renderview_draw(-1000, 0, -8192, 0, 100 << 16, MAXSECTORS + 1);
    EXPECT_EQ(viewSector, 1);
    clearFrame();
    renderview_draw(-1000, 0, -8192, 0, 100 << 16, 1);
    EXPECT_EQ(viewSector, 0);
    // No sector holds the point: the given sector is used.
    clearFrame();
    renderview_draw(90000, 0, -8192, 0, 100 << 16, 1);
    EXPECT_EQ(viewSector, 1);
    // No sector holds the point and the given one is negative: nothing drawn, result 0.
    clearFrame();
    EXPECT_EQ(renderview_draw(90000, 0, -8192, 0, 100 << 16, -1), 0);
    EXPECT_EQ(pixel(80, 60), SENTINEL);
}

TEST_F(ClassicViewTest, RotatedCopiesAreSharedAndSkippedWhenNoSlotIsFree) {
    walls[0].cstat |= 0x1000;
    walls[1].cstat |= 0x1000;
    // A tile that is not square, so that the copy's exchanged sides show.
    const int tile = 1000;
    const std::vector<uint8_t> pixels(16 * 40, 7);
    tiles_setSize(tile, 16, 40);
    tiles_makeDummyTile(tile);
    tiles_storePixels(tile, int32_t(pixels.size()), pixels.data());
    walls[0].picnum = walls[1].picnum = int16_t(tile);
    // The first two slots searched have one side each: not free.
    tiles_setSize(rotatedTileSearch, 7, 0);
    tiles_setSize(rotatedTileSearch - 1, 0, 7);
    const int32_t firstFree = rotatedTileSearch - 2;
    classicPrepareRotatedTiles();
    const int copy = tileRotatedCopy[tile].copy;
    ASSERT_EQ(copy, firstFree);
    EXPECT_EQ(tileRotatedCopy[copy].source, tile);
    EXPECT_EQ(tileSize[copy].x, tileSize[tile].y);
    EXPECT_EQ(tileSize[copy].y, tileSize[tile].x);
    EXPECT_EQ(rotatedTileSearch, copy);
    // The second wall on the same tile took no second slot.
    int copies = 0;
    for (int t = 0; t < MAXTILES; t++)
        copies += tileRotatedCopy[t].source == tile;
    EXPECT_EQ(copies, 1);

    // Every slot down to 0 in use: a wall on another tile gets no copy.
    walls[2].cstat |= 0x1000;
    for (int t = 0; t <= copy; t++)
        if (tileSize[t].x == 0) tiles_setSize(t, 1, 1);
    rotatedTileSearch = copy;
    classicPrepareRotatedTiles();
    EXPECT_EQ(tileRotatedCopy[walls[2].picnum].copy, -1);
}

TEST_F(ClassicViewTest, NegativeOrAnimatedOutOfRangePicnumsNeverIndexOutsideTheTables) {
    // No tile other than a valid one may get (or give away a free slot for) a rotated copy.
    auto copies = [] {
        int count = 0;
        for (int t = 0; t < MAXTILES; t++)
            count += tileRotatedCopy[t].copy != -1;
        return count;
    };
    ASSERT_EQ(copies(), 0);
    const int32_t search = rotatedTileSearch;
    walls[0].cstat |= 0x1000;
    walls[0].picnum = -5;
    classicPrepareRotatedTiles(); // must not touch tileRotatedCopy[-5]
    EXPECT_EQ(copies(), 0);
    EXPECT_EQ(rotatedTileSearch, search);
    walls[0].picnum = 1;
    tileAnim[1].frames = 3;
    tileAnim[1].typeSpeed = 0xC0; // backward: 0, -1, -2, -3
    frameClock = 2;
    classicPrepareRotatedTiles(); // 1 - 2 = -1: no copy is made
    EXPECT_EQ(copies(), 0);
    EXPECT_EQ(rotatedTileSearch, search);
    walls[0].picnum = MAXTILES - 1;
    tileAnim[MAXTILES - 1].frames = 3;
    tileAnim[MAXTILES - 1].typeSpeed = 0x80; // forward: 30719 + 2 lies past the tables
    classicPrepareRotatedTiles();
    EXPECT_EQ(copies(), 0);
    EXPECT_EQ(rotatedTileSearch, search);
    // The same wall at a frame where the animation lands on tile 1 itself gets its copy.
    walls[0].picnum = 1;
    frameClock = 0;
    classicPrepareRotatedTiles();
    EXPECT_EQ(copies(), 1);
    const int copy = tileRotatedCopy[1].copy;
    ASSERT_GE(copy, 0);
    EXPECT_EQ(tileRotatedCopy[copy].source, 1);
    EXPECT_EQ(tileSize[copy].x, tileSize[1].y);
}

TEST_F(ClassicViewTest, OnlyTheChangedKeyRebuildsItsTable) {
    clearFrame();
    renderview_draw(-1000, 0, -8192, 0, 100 << 16, 0);
    const int rows = classicRowTableBuilds, voxels = classicVoxelTableBuilds;
    viewRange = 60000;
    viewRangeRecip = int32_t((int64_t(1) << 32) / viewRange);
    renderview_draw(-1000, 0, -8192, 0, 100 << 16, 0);
    EXPECT_EQ(classicRowTableBuilds, rows);
    EXPECT_EQ(classicVoxelTableBuilds, voxels);
    viewAspectRecip += 100;
    renderview_draw(-1000, 0, -8192, 0, 100 << 16, 0);
    EXPECT_EQ(classicRowTableBuilds, rows + 1);
    EXPECT_EQ(classicVoxelTableBuilds, voxels);
    EXPECT_EQ(voxelDistanceRecip[1], viewWidth << 20);
    EXPECT_EQ(voxelDistanceRecip[3], (viewWidth << 20) / 3);
    EXPECT_EQ(voxelNearDistance, 160 * 2100); // the view is 160 columns wide
    // Other widths get tables of their own, and going back to a width finds its table again; a view 2048
    // columns or wider has its entries divided in 64 bits.
    const struct { int width, builds; } widths[] = {{96, 1}, {2100, 1}, {160, 0}, {96, 0}};
    for (const auto& c : widths) {
        SCOPED_TRACE(c.width);
        const int builds = classicVoxelTableBuilds;
        openFrame(c.width, 48);
        renderview_draw(-1000, 0, -8192, 0, 100 << 16, 0);
        EXPECT_EQ(classicVoxelTableBuilds, builds + c.builds);
        EXPECT_EQ(voxelDistanceRecip[3], int32_t((int64_t(c.width) << 20) / 3));
        EXPECT_EQ(voxelDistanceRecip[131071], int32_t((int64_t(c.width) << 20) / 131071));
    }
}

// The second GL renderer's scene replaces the projection, so the 2D drawing's is marked unset; the
// classic renderer leaves the GL projection alone.
// The frame's animation clock. A fake clock that runs on by five ticks each time it is read, so the
// tick count moves on through the frame at every wall, plane and sprite that updates the timer.
int64_t animationClockNanoseconds = 0;
void runningAnimationClock(int64_t* seconds, int64_t* nanoseconds) {
    animationClockNanoseconds += 5 * 1000000000LL / 120;
    *seconds = animationClockNanoseconds / 1000000000;
    *nanoseconds = animationClockNanoseconds % 1000000000;
}

// The frame offset of an animation after `steps` steps from offset 0, stepped one by one: type 1 runs up
// to `frames` and back down to 0 and up again, type 2 runs 0..frames and starts over, type 3 runs 0, -1,
// .., -frames and starts over.
int animationFrameAfter(int type, int frames, int steps) {
    int offset = 0, direction = 1;
    for (int i = 0; i < steps; i++) {
        if (type == 1) {
            if (offset + direction > frames || offset + direction < 0) direction = -direction;
            offset += direction;
        } else if (type == 2) {
            offset = offset == frames ? 0 : offset + 1;
        } else if (type == 3) {
            offset = offset == -frames ? 0 : offset - 1;
        }
    }
    return offset;
}

// Every animated tile of a frame shows the frame of its animation at the clock as it was when the frame
// began, though the clock moves on while the frame is drawn: walls, ceiling and floor planes, a sky, a
// masked wall, and face, wall and floor sprites, each kind animated differently (each animation type,
// frame counts and speeds that differ), at clock values from a seeded random source. The tiles are solid
// colours, each its own number, so a colour names the frame shown.
TEST_F(ClassicViewTest, EveryAnimatedTileOfAFrameShowsTheFrameOfTheClockAtItsStart) {
    struct Animated {
        const char* what;
        int base, type, frames, speed;
    };
    const Animated kinds[] = {{"walls", 20, 2, 3, 1},
                              {"planes", 40, 1, 4, 0},
                              {"sky", 66, 3, 3, 2},
                              {"sprites", 90, 2, 5, 3},
                              {"masked wall", 120, 1, 3, 1}};
    for (const Animated& a : kinds) {
        tileAnim[a.base].frames = uint8_t(a.frames);
        tileAnim[a.base].typeSpeed = uint8_t(a.type << 6 | a.speed);
    }
    GenMap map = genmap_twoRooms();
    const int face = genmap_addSprite(map, 0, -900, 400, 0, 90);
    const int side = genmap_addSprite(map, 0, -700, -500, -1000, 90);
    const int flat = genmap_addSprite(map, 0, -1100, 50, -60, 90);
    map.sprites[size_t(side)].cstat = 0x10;
    map.sprites[size_t(side)].ang = 300;
    map.sprites[size_t(flat)].cstat = 0x20;
    map.sprites[size_t(flat)].xrepeat = 90;
    map.sprites[size_t(face)].yrepeat = 90;
    load(map);
    for (int w = 0; w < numwalls; w++) {
        walls[w].picnum = 20;
        walls[w].overpicnum = 120;
    }
    for (int s = 0; s < numsectors; s++)
        sectors[s].ceilingpicnum = sectors[s].floorpicnum = 40;
    sectors[0].ceilingstat = 1;
    sectors[0].ceilingpicnum = 66;
    int door = -1;
    for (int w = sectors[0].wallptr; w < sectors[0].wallptr + sectors[0].wallnum; w++)
        if (walls[w].nextsector == 1) door = w;
    ASSERT_GE(door, 0);
    walls[door].cstat = 0x10;

    animationClockNanoseconds = 1000000000;
    timer_setClock(runningAnimationClock);
    timer_init(120);
    std::mt19937 rng(2026);
    for (int i = 0; i < 12; i++) {
        const int32_t start = int32_t(rng() % 40000);
        SCOPED_TRACE(testing::Message() << "clock " << start);
        timer_restartReference();
        timer_tickCount = start;
        timer_tickClock = uint64_t(uint32_t(start)) << 32;
        clearFrame();
        renderview_draw(-1800, -300, -6000, 40 << 16, 100 << 16, 0);
        drawmasked();
        // The clock moved on far enough during the frame to change every kind's frame.
        EXPECT_GE(timer_tickCount - start, 64);
        std::vector<int> count(256, 0);
        for (int y = 0; y < 120; y++)
            for (int x = 0; x < 160; x++)
                count[pixel(x, y)]++;
        for (const Animated& a : kinds) {
            const int want = a.base + animationFrameAfter(a.type, a.frames, start >> a.speed);
            const int lo = a.type == 3 ? a.base - a.frames : a.base, hi = lo + a.frames;
            EXPECT_GT(count[size_t(want)], 20) << a.what << ": frame " << want << " not shown";
            for (int t = lo; t <= hi; t++) {
                if (t != want) {
                    EXPECT_EQ(count[size_t(t)], 0) << a.what << ": frame " << t << " shown";
                }
            }
        }
    }
    timer_setClock(nullptr);
}

TEST_F(ClassicViewTest, RenderMode4MarksThe2dProjectionUnset) {
    lusterCalls.drawScene = [](int32_t, int32_t, int32_t, int32_t, int32_t, int16_t) {};
    const struct {
        int mode;
        int32_t after;
    } cases[] = {{0, 1}, {4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        currentRendmode = c.mode;
        glProjection2dSet = 1;
        drawrooms(-1000, 0, -8192, 0, 100 << 16, 0);
        EXPECT_EQ(glProjection2dSet, c.after);
    }
    currentRendmode = 0;
}

TEST_F(ClassicViewTest, RenderMode4ReturnsZeroEvenInAMirrorPass) {
    static int scenes;
    static int32_t args[6];
    scenes = 0;
    lusterCalls.drawScene = [](int32_t x, int32_t y, int32_t z, int32_t angle, int32_t horizon,
                               int16_t sector) {
        scenes++;
        const int32_t got[6] = {x, y, z, angle, horizon, sector};
        std::copy(got, got + 6, args);
    };
    currentRendmode = 4;
    mirrorPass = 1;
    // The camera goes to the scene unchanged, whatever sector holds it.
    EXPECT_EQ(drawrooms(-1000, 700, -8192, (300 << 16) + 5, 90 << 16, MAXSECTORS + 1), 0);
    EXPECT_EQ(scenes, 1);
    const int32_t want[6] = {-1000, 700, -8192, (300 << 16) + 5, 90 << 16, MAXSECTORS + 1};
    for (int k = 0; k < 6; k++)
        EXPECT_EQ(args[k], want[k]) << k;
    currentRendmode = 0;
    mirrorPass = 0;
}

TEST_F(ClassicViewTest, MirrorReflectsTheCameraAcrossTheWall) {
    // Wall 1 of the two rooms runs along x = 0; a camera at (-300, 200) looking along +x (angle 0)
    // reflects to (300, 200) looking along -x (angle 1024).
    const int w = genmap_findWall(genmap_twoRooms(), 0, -1024, 0, 1024) >= 0
                      ? genmap_findWall(genmap_twoRooms(), 0, -1024, 0, 1024)
                      : genmap_findWall(genmap_twoRooms(), 0, 1024, 0, -1024);
    ASSERT_GE(w, 0);
    int32_t x = 0, y = 0, a = 0;
    prepareMirror(-300, 200, 0, 0, 100 << 16, int16_t(w), &x, &y, &a);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 200);
    EXPECT_EQ(a >> 16, 1024);
    EXPECT_EQ(mirrorPass, 1);
}

// Mirror walls at angles off the axes, cameras looking anywhere, and map-range coordinates: the camera
// reflected across the wall's line (worked out here in floating point) and the view angle reflected
// across the wall's direction (2 * wall angle - camera angle; getangle gives the wall's angle to within
// about a unit and a half, so the reflected angle is held to three).
struct MirrorCase {
    int32_t x1, y1, x2, y2; // the wall
    int32_t camX, camY;
    int32_t angleQ16;
};
const MirrorCase kMirrors[] = {
    {0, -1024, 0, 1024, -300, 200, 100 << 16},
    {-1000, -1000, 1000, 1000, 300, -500, (1900 << 16) + 0x4000},
    {2000, 500, -2000, 500, 100, -700, 300 << 16},
    {0, 0, 3000, 1000, 500, 1500, (700 << 16) + 0x1234},
    {0, 0, -700, 2900, -1700, -300, 1200 << 16},
    {-400000, 300000, 500000, -200000, 100000, 200000, 1500 << 16},
};

TEST_F(ClassicViewTest, MirrorReflectsAnyCameraAcrossAnyWall) {
    for (const MirrorCase& c : kMirrors) {
        SCOPED_TRACE(testing::Message() << "wall " << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
        walls[0].x = c.x1;
        walls[0].y = c.y1;
        walls[walls[0].point2].x = c.x2;
        walls[walls[0].point2].y = c.y2;
        const double dx = double(c.x2) - c.x1, dy = double(c.y2) - c.y1;
        const double t = ((c.camX - double(c.x1)) * dx + (c.camY - double(c.y1)) * dy) / (dx * dx + dy * dy);
        const double footX = c.x1 + t * dx, footY = c.y1 + t * dy;
        const double wantX = 2 * footX - c.camX, wantY = 2 * footY - c.camY;
        const double wallAngle = std::atan2(dy, dx) * 1024 / M_PI;
        double wantAngle = std::fmod(2 * wallAngle * 65536 - c.angleQ16, double(1 << 27));
        if (wantAngle < 0) wantAngle += double(1 << 27);
        int32_t x = 0, y = 0, a = 0;
        mirrorPass = 0;
        prepareMirror(c.camX, c.camY, 0, c.angleQ16, 100 << 16, 0, &x, &y, &a);
        EXPECT_NEAR(x, wantX, 1.5);
        EXPECT_NEAR(y, wantY, 1.5);
        double da = std::fabs(a - wantAngle);
        da = std::min(da, double(1 << 27) - da);
        EXPECT_LE(da, 3 * 65536.0) << "angle " << a / 65536.0 << " want " << wantAngle / 65536.0;
        EXPECT_EQ(mirrorPass, 1);
    }
    mirrorPass = 0;
}

TEST_F(ClassicViewTest, MirrorOnAHugeWallDoesNotOverflow) {
    // A 1,000,000-unit wall along x: 32-bit products of its length would wrap.
    walls[0].x = -500000;
    walls[0].y = 0;
    walls[walls[0].point2].x = 500000;
    walls[walls[0].point2].y = 0;
    int32_t x = 0, y = 0, a = 0;
    prepareMirror(400000, 300000, 0, 0, 100 << 16, 0, &x, &y, &a);
    EXPECT_EQ(x, 400000);
    EXPECT_EQ(y, -300000);
}

TEST_F(ClassicViewTest, DegenerateMirrorWallWritesNothing) {
    walls[walls[0].point2].x = walls[0].x;
    walls[walls[0].point2].y = walls[0].y;
    int32_t x = 7, y = 8, a = 9;
    mirrorPass = 0;
    prepareMirror(-300, 200, 0, 0, 100 << 16, 0, &x, &y, &a);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
    EXPECT_EQ(a, 9);
    EXPECT_EQ(mirrorPass, 0);
}

} // namespace
