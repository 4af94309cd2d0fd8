// Voxel sprites drawn directly after a frame of a large box room: a generated KVX cube seen from the
// axis directions, the mip choice with r_novoxmips and missing levels, the column and plane limits.
#include "tests/view3d/render_testutil.h"

#include "engine/art/palette.h"
#include "engine/art/voxel.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_voxelsprite.h"
#include "engine/map/mapdata.h"
#include "engine/map/spriteext.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/tables.h"
#include "tools/gen/gen_kvx.h"

#include <cmath>
#include <random>
#include <set>
#include <tuple>
#include <vector>

using namespace rendertest;

namespace {

constexpr int VOXEL_W = 320, VOXEL_H = 200;
constexpr int SLOT = 5;
constexpr int N = 8; // voxels per side of the cube

// A box of one colour with every voxel a slab of its own: lower levels are made this way so that they
// are large enough, against the level before, to count as its mip level.
GenVoxelLevel voxelPerSlab(int n, uint8_t colour) {
    GenVoxelLevel level;
    level.xsiz = level.ysiz = level.zsiz = n;
    level.columns.resize(size_t(n) * n);
    for (auto& column : level.columns)
        for (int z = 0; z < n; z++) {
            GenSlab slab;
            slab.ztop = uint8_t(z);
            slab.cull = 0x3F;
            slab.colours = {colour};
            column.push_back(slab);
        }
    return level;
}

class VoxelSpriteTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        load(genmap_boxRoom());
        for (int w = 0; w < numwalls; w++) {
            walls[w].x *= 32;
            walls[w].y *= 32;
        }
        sectors[0].ceilingz = -(1 << 24);
        sectors[0].floorz = 1 << 24;
        openFrame(VOXEL_W, VOXEL_H);
        top.assign(VOXEL_W, 0);
        bottom.assign(VOXEL_W, VOXEL_H);
    }

    // A cube of N voxels, pivot at its centre; levels 1 and 2 are halved cubes of one colour each, so
    // the colours tell the level drawn (level 0 uses all three colours).
    void loadCube(int levels = 3) {
        GenKvx kvx;
        for (int l = 0; l < levels; l++) {
            const int n = N >> l;
            GenVoxelLevel level =
                l == 0 ? genkvx_box(n, n, n, {10, 20, 30}) : voxelPerSlab(n, uint8_t(l == 1 ? 20 : 30));
            level.xpivot = level.ypivot = level.zpivot = n * 128;
            kvx.levels.push_back(level);
        }
        for (int i = 0; i < 768; i++)
            kvx.palette[i] = uint8_t((i * 13) % 64);
        ASSERT_EQ(genkvx_writeFile(tempDir() + "/cube.kvx", kvx), 0);
        ASSERT_EQ(qloadkvx(SLOT, "cube.kvx"), 0);
        for (int l = 0; l < levels; l++)
            ASSERT_NE(voxelMips[SLOT][l], nullptr) << "level " << l;
    }

    void view(int32_t x, int32_t y, int32_t z, int a, int horizon = 100) {
        renderview_draw(x, y, z, a << 16, horizon << 16, 0);
        clearFrame();
        drawShade = 0;
        drawVisibility = 0;
    }
    void drawCube(int32_t x, int32_t y, int32_t z, int ang, int repeat, int slot = SLOT, int cstat = 0,
                  uint8_t flags = 0, int32_t floorZ = VOXEL_NO_FLOOR_LIMIT,
                  int32_t ceilZ = VOXEL_NO_CEILING_LIMIT) {
        const int32_t depth =
            int32_t((int64_t(x - viewPosX) * viewCosRange + int64_t(y - viewPosY) * viewSinRange) >> 6);
        classicRenderVoxelSprite(x, y, z, ang, repeat, yRepeat ? yRepeat : repeat, slot, 0, top.data(),
                                 bottom.data(), cstat, flags, floorZ, ceilZ, depth);
    }
    int yRepeat = 0; // the height's repeat when not 0, else the width's

    struct Box {
        int x0 = VOXEL_W, y0 = VOXEL_H, x1 = -1, y1 = -1, count = 0;
        std::set<int> colours;
        int width() const { return x1 - x0 + 1; }
        int height() const { return y1 - y0 + 1; }
    };
    Box drawn() const {
        Box b;
        for (int y = 0; y < VOXEL_H; y++)
            for (int x = 0; x < VOXEL_W; x++)
                if (pixel(x, y) != SENTINEL) {
                    b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
                    b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
                    b.count++;
                    b.colours.insert(pixel(x, y));
                }
        return b;
    }

    std::vector<int32_t> top, bottom;
};

// The projection of a map point: x = hw + hw * lateral / (depth * range), y = horizon + dz * xscale /
// (8192 * depth * range), depth and lateral in map units, dz in z units, range the viewing range that
// setaspect was given (1.0 = 65536); a voxel is repeat / 5 map units across and repeat * 4 z units high.
struct Projected {
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
};
Projected projectCube(int32_t cx, int32_t cy, int32_t cz, int repeat, int yrepeat = 0) {
    Projected p;
    const double half = N * repeat / 5.0 / 2.0, halfZ = N * (yrepeat ? yrepeat : repeat) * 4 / 2.0;
    const double c = viewCos / 16384.0, s = viewSin / 16384.0;
    for (int k = 0; k < 8; k++) {
        const double x = cx + ((k & 1) ? half : -half) - viewPosX;
        const double y = cy + ((k & 2) ? half : -half) - viewPosY;
        const double z = cz + ((k & 4) ? halfZ : -halfZ) - viewPosZ;
        const double depth = (x * c + y * s) * (viewRange / 65536.0), lateral = y * c - x * s;
        const double sx = VOXEL_W / 2.0 + VOXEL_W / 2.0 * lateral / depth;
        const double sy = viewHorizonRow + z * viewXScale / (8192.0 * depth);
        p.x0 = std::min(p.x0, sx), p.x1 = std::max(p.x1, sx);
        p.y0 = std::min(p.y0, sy), p.y1 = std::max(p.y1, sy);
    }
    return p;
}

TEST_F(VoxelSpriteTest, CubeFromTheAxisDirectionsIsASquare) {
    loadCube();
    const int repeat = 64;
    const int32_t cz = -20000;
    struct Dir {
        int32_t x, y;
        int angle;
    };
    const Dir dirs[] = {{700, 0, 1024}, {-700, 0, 0}, {0, 700, 1536}, {0, -700, 512}};
    for (const Dir& d : dirs)
        for (int modelAngle : {0, 512, 1024 + 512}) {
            SCOPED_TRACE(testing::Message() << d.x << "," << d.y << " model " << modelAngle);
            view(d.x, d.y, cz, d.angle);
            drawCube(0, 0, cz, modelAngle, repeat);
            const Box b = drawn();
            // The face seen is N voxels across at the distance of the near face.
            const double m = 700 - N * repeat / 10.0;
            const double side = (VOXEL_W / 2.0) * (N * repeat / 5.0) / m;
            EXPECT_NEAR(b.width(), side, 1.0);
            EXPECT_NEAR(b.height(), side, 1.0);
            EXPECT_EQ(b.count, b.width() * b.height()); // filled
            EXPECT_NEAR((b.x0 + b.x1 + 1) / 2.0, VOXEL_W / 2.0, 1.0);
            EXPECT_NEAR((b.y0 + b.y1 + 1) / 2.0, viewHorizonRow, 1.0);
        }
}

TEST_F(VoxelSpriteTest, CubeFromAboveAndBelowCoversItsProjection) {
    loadCube();
    const int repeat = 64;
    const int32_t cz = -20000;
    // Seen from above and from below, the silhouette is the box of the projected corners.
    struct Pose {
        int32_t x, y, z;
        int angle, horizon;
    };
    // The last rows: a model taller than wide (yrepeat 100 against xrepeat 64), seen from off the axes and
    // from a distance; then running off the view's top edge (more of it above the edge than below) and
    // off its bottom edge, where the frame's edges cut the box.
    const Pose poses[] = {{900, 0, cz - 12000, 1024, 20},    {900, 0, cz + 12000, 1024, 180},
                          {0, 900, cz - 9000, 1536, 40},     {-600, -600, cz + 9000, 256, 170},
                          {600, 600, cz - 5000, 1280, 60},   {-900, 0, cz, 0, 100},
                          {-700, 400, cz - 3000, 1877, 80},  {1300, -1800, cz + 6000, 702, 120},
                          {-650, 210, cz + 8400, 1946, 100}, {560, -380, cz - 8100, 858, 100}};
    // Each pose at the tests' square view and at the editor's range and aspect.
    for (const RangeAndAspect view_ :
         {RangeAndAspect{65536, 65536}, RangeAndAspect{EDITOR_RANGE, EDITOR_ASPECT}})
        for (const Pose& p : poses) {
            SCOPED_TRACE(testing::Message() << p.x << "," << p.y << "," << p.z << " range " << view_.range);
            setaspect(view_.range, view_.aspect);
            yRepeat = &p >= &poses[6] && &p < &poses[8] ? 100 : 0;
            view(p.x, p.y, p.z, p.angle, p.horizon);
            drawCube(0, 0, cz, 0, repeat);
            const Box b = drawn();
            const Projected want = projectCube(0, 0, cz, repeat, yRepeat);
            ASSERT_GT(b.count, 0);
            EXPECT_NEAR(b.x0, std::max(want.x0, 0.0), 1.0);
            EXPECT_NEAR(b.x1 + 1, std::min(want.x1, double(VOXEL_W)), 1.0);
            EXPECT_NEAR(b.y0, std::max(want.y0, 0.0), 1.0);
            EXPECT_NEAR(b.y1 + 1, std::min(want.y1, double(VOXEL_H)), 1.0);
            if (&p >= &poses[8]) {
                // Cut by the edge, and filled there: the edge row is covered across the box's middle.
                EXPECT_LT(p.z > cz ? want.y0 : VOXEL_H - want.y1, -4.0);
                const int edgeRow = p.z > cz ? 0 : VOXEL_H - 1;
                for (int x = b.x0 + 2; x <= b.x1 - 2; x++)
                    EXPECT_NE(pixel(x, edgeRow), SENTINEL) << "column " << x;
            }
        }
}

TEST_F(VoxelSpriteTest, MipChoiceAndFallback) {
    loadCube();
    voxelScale[SLOT] = 65536 * 64; // large voxels at a small repeat: the mip bands are 1024 units wide
    struct Case {
        const char* what;
        int32_t distance;
        int novoxmips;
        int missing;     // level removed before drawing, -1 none
        int colour;      // the one colour every pixel has, 0 for level 0's mixture, -1 nothing drawn
        int yrepeat = 0; // the height's repeat when not the width's (4)
    };
    const Case cases[] = {
        {"near: level 0", 600, 0, -1, 0},
        {"3000 off the axes: level 2", -3000, 0, -1, 30},
        {"1500: level 1", 1500, 0, -1, 20},
        {"3000: level 2", 3000, 0, -1, 30},
        {"5000 wants level 3: falls back to 2", 5000, 0, -1, 30},
        {"r_novoxmips: level 0 far away", 3000, 1, -1, 0},
        {"level 2 missing: level 1", 3000, 0, 2, 20},
        {"level 0 missing, level 1 chosen: drawn", 1500, 0, 0, 20},
        {"level 0 missing, near: nothing", 600, 0, 0, -1},
        // Twice as tall as wide: the larger repeat (8) sets the bands, so 1500 is still level 0.
        {"1500, taller than wide: level 0", 1500, 0, -1, 0, 8},
        {"3000, taller than wide: level 1", 3000, 0, -1, 20, 8},
        // Half as tall as wide: the width's repeat (4) still sets the bands.
        {"1500, wider than tall: level 1", 1500, 0, -1, 20, 2},
    };
    uint8_t* levels[MAXVOXMIPS];
    std::copy(voxelMips[SLOT], voxelMips[SLOT] + MAXVOXMIPS, levels);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::copy(levels, levels + MAXVOXMIPS, voxelMips[SLOT]);
        if (c.missing >= 0) voxelMips[SLOT][c.missing] = nullptr;
        r_novoxmips = c.novoxmips;
        if (c.distance < 0) {
            // Looking at angle 700 (about 123 degrees) from 3000 units back along that direction: both
            // of the distance's terms matter.
            const double a = 700 * M_PI / 1024;
            view(int32_t(std::lrint(-3000 * std::cos(a))), int32_t(std::lrint(-3000 * std::sin(a))), -20000,
                 700);
        } else {
            view(-c.distance, 0, -20000, 0);
        }
        yRepeat = c.yrepeat;
        drawCube(0, 0, -20000, 0, 4);
        yRepeat = 0;
        const Box b = drawn();
        if (c.colour < 0) {
            EXPECT_EQ(b.count, 0);
        } else if (c.colour == 0) {
            EXPECT_EQ(b.colours, (std::set<int>{10, 20, 30}));
        } else {
            EXPECT_EQ(b.colours, std::set<int>{c.colour});
        }
    }
    std::copy(levels, levels + MAXVOXMIPS, voxelMips[SLOT]);
    r_novoxmips = 0;
}

TEST_F(VoxelSpriteTest, SlotsWithoutDataDrawNothing) {
    loadCube();
    view(-700, 0, -20000, 0);
    for (int slot : {-1, MAXVOXELS, 100000, SLOT + 1})
        drawCube(0, 0, -20000, 0, 64, slot);
    EXPECT_EQ(drawn().count, 0);
    // A slot with data but either table of column limits missing: nothing either.
    const int32_t depth = int32_t((int64_t(700) * viewCosRange) >> 6);
    classicRenderVoxelSprite(0, 0, -20000, 0, 64, 64, SLOT, 0, nullptr, bottom.data(), 0, 0,
                             VOXEL_NO_FLOOR_LIMIT, VOXEL_NO_CEILING_LIMIT, depth);
    classicRenderVoxelSprite(0, 0, -20000, 0, 64, 64, SLOT, 0, top.data(), nullptr, 0, 0,
                             VOXEL_NO_FLOOR_LIMIT, VOXEL_NO_CEILING_LIMIT, depth);
    EXPECT_EQ(drawn().count, 0);
    drawCube(0, 0, -20000, 0, 64);
    EXPECT_GT(drawn().count, 100); // with both tables the same model shows
}

TEST_F(VoxelSpriteTest, ColumnBoundsHideColumnsAndPlanesLimitRows) {
    loadCube();
    view(-700, 0, -20000, 0);
    drawCube(0, 0, -20000, 0, 64);
    const Box whole = drawn();
    ASSERT_GT(whole.width(), 20);

    // A drawn wall hides the middle columns: nothing lands there, the rest is as before.
    const int lo = whole.x0 + 5, hi = whole.x0 + 12;
    for (int x = lo; x <= hi; x++)
        bottom[x] = 0;
    clearFrame();
    drawCube(0, 0, -20000, 0, 64);
    const Box cut = drawn();
    for (int y = 0; y < VOXEL_H; y++)
        for (int x = lo; x <= hi; x++)
            ASSERT_EQ(pixel(x, y), SENTINEL);
    EXPECT_EQ(cut.count, whole.count - (hi - lo + 1) * whole.height());
    bottom.assign(VOXEL_W, VOXEL_H);

    // A floor at the model's centre cuts its lower half unless render flag 0x10 is set.
    clearFrame();
    drawCube(0, 0, -20000, 0, 64, SLOT, 0, 0, -20000);
    const Box limited = drawn();
    EXPECT_NEAR(limited.y1 + 1, viewHorizonRow, 1.0);
    clearFrame();
    drawCube(0, 0, -20000, 0, 64, SLOT, 0, 0x10, -20000);
    EXPECT_EQ(drawn().count, whole.count);
    // The same with a ceiling.
    clearFrame();
    drawCube(0, 0, -20000, 0, 64, SLOT, 0, 0, VOXEL_NO_FLOOR_LIMIT, -20000);
    EXPECT_NEAR(drawn().y0, viewHorizonRow, 1.0);

    // Close to the camera and below its eye, the model standing 64 z units above a floor: the floor's
    // row is taken at the model's nearest depth, where it lies below the near face's bottom, and cuts
    // nothing (at its farthest depth, twice as far, it would lie across the near face).
    view(-700, 30, -20312, 0);
    clearFrame();
    drawCube(-498, 0, -20000, 180, 64);
    const Box near = drawn();
    const Projected p = projectCube(-498, 0, -20000, 64);
    ASSERT_GT(p.y1, viewHorizonRow + 40);
    ASSERT_LT(p.y1, VOXEL_H - 10);
    clearFrame();
    drawCube(-498, 0, -20000, 180, 64, SLOT, 0, 0, -20000 + N * 64 * 2 + 64);
    const Box onFloor = drawn();
    EXPECT_EQ(onFloor.count, near.count);
    EXPECT_EQ(onFloor.y1, near.y1);
}

TEST_F(VoxelSpriteTest, UpsideDownAndMirroredKeepTheSilhouette) {
    loadCube();
    view(-700, 0, -20000, 0);
    drawCube(0, 0, -20000, 0, 64);
    const Box plain = drawn();
    for (int cstat : {0x4, 0x8, 0xC}) {
        SCOPED_TRACE(cstat);
        clearFrame();
        drawCube(0, 0, -20000, 0, 64, SLOT, cstat);
        const Box b = drawn();
        EXPECT_EQ(b.count, plain.count);
        EXPECT_EQ(b.x0, plain.x0);
        EXPECT_EQ(b.y0, plain.y0);
    }
}

} // namespace

namespace {

TEST_F(VoxelSpriteTest, OneShadeRowForTheModel) {
    loadCube();
    std::vector<uint8_t> table(size_t(shadeCount + 1) * 256);
    for (int s = 0; s < shadeCount; s++)
        std::fill(table.begin() + s * 256, table.begin() + (s + 1) * 256, uint8_t(s + 1));
    uint8_t* saved = palookup[0];
    palookup[0] = table.data();
    struct Case {
        int shade, visibility, want;
    };
    // Depth shading as on walls: visibility x distance / 2^19 shade steps (distance 700 here; visibility
    // 7500 gives 10.01 steps, 3000 gives 4.0).
    const Case cases[] = {
        {5, 0, 5},    {-7, 0, 0},    {1000, 0, shadeCount - 1}, {0, 1 << 20, shadeCount - 1}, {3, 7500, 13},
        {0, 3000, 4}, {-12, 7500, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shade);
        view(-700, 0, -20000, 0);
        drawShade = c.shade;
        drawVisibility = c.visibility;
        drawCube(0, 0, -20000, 0, 64);
        EXPECT_EQ(drawn().colours, std::set<int>{c.want + 1});
    }
    palookup[0] = saved;
}

} // namespace

namespace {

TEST_F(VoxelSpriteTest, TheMaskedPassDrawsVoxelSpritesThroughThisPath) {
    loadCube();
    GenMap map = genmap_boxRoom();
    genmap_addSprite(map, 0, 0, 0, 0, 77);
    load(map);
    for (int w = 0; w < numwalls; w++) {
        walls[w].x *= 32;
        walls[w].y *= 32;
    }
    sectors[0].ceilingz = -(1 << 24);
    sectors[0].floorz = 1 << 24;
    sprites[0].z = -20000;
    sprites[0].cstat = 0x80; // centred: the model's pivot at the sprite's z
    tileToVoxel[77] = SLOT;
    clearFrame();
    renderview_draw(-700, 0, -20000, 0, 100 << 16, 0);
    clearFrame();
    drawmasked();
    const Box b = drawn();
    EXPECT_EQ(b.colours, (std::set<int>{10, 20, 30}));
    EXPECT_GT(b.count, 100);
    // The sprite's palette shades the model: palette 3 turns the model's colours c into 100 + c.
    maybe_alloc_palookup(3);
    for (int sh = 0; sh < shadeCount; sh++)
        for (int c = 0; c < 256; c++)
            palookup[3][sh * 256 + c] = uint8_t(c == 10 || c == 20 || c == 30 ? 100 + c : c);
    sprites[0].pal = 3;
    clearFrame();
    renderview_draw(-700, 0, -20000, 0, 100 << 16, 0);
    clearFrame();
    drawmasked();
    EXPECT_EQ(drawn().colours, (std::set<int>{110, 120, 130}));
}

// Through the masked pass, a model's one shade row follows its depth and its sector's visibility:
// visibility x depth / 2^19 steps past the sprite's shade (depth 700 here), a sector's visibility v
// scaling the map's by ((v + 16) mod 256) / 16; the same at the tests' square view and at the editor's
// range and aspect.
TEST_F(VoxelSpriteTest, TheMaskedPassShadesAModelByItsDepthAndItsSectorsVisibility) {
    loadCube();
    GenMap map = genmap_boxRoom();
    genmap_addSprite(map, 0, 0, 0, 0, 77);
    load(map);
    for (int w = 0; w < numwalls; w++) {
        walls[w].x *= 32;
        walls[w].y *= 32;
    }
    sectors[0].ceilingz = -(1 << 24);
    sectors[0].floorz = 1 << 24;
    sprites[0].z = -20000;
    sprites[0].cstat = 0x80;
    sprites[0].shade = 3;
    tileToVoxel[77] = SLOT;
    struct Restore {
        std::vector<uint8_t> saved{palookup[0], palookup[0] + 256 * shadeCount};
        int32_t visibility = viewVisibility;
        ~Restore() {
            std::memcpy(palookup[0], saved.data(), saved.size());
            viewVisibility = visibility;
        }
    } restore;
    for (int sh = 0; sh < shadeCount; sh++)
        std::memset(palookup[0] + 256 * sh, 100 + sh, 256);
    constexpr int MAP_VISIBILITY = 1500; // two shade steps at depth 700
    viewVisibility = MAP_VISIBILITY;
    for (const RangeAndAspect view_ :
         {RangeAndAspect{65536, 65536}, RangeAndAspect{EDITOR_RANGE, EDITOR_ASPECT}})
        for (const int visibility : {0, 40, 100, 240}) {
            SCOPED_TRACE(testing::Message() << "range " << view_.range << ", visibility " << visibility);
            setaspect(view_.range, view_.aspect);
            sectors[0].visibility = uint8_t(visibility);
            clearFrame();
            renderview_draw(-700, 0, -20000, 0, 100 << 16, 0);
            clearFrame();
            drawmasked();
            const double scale = visibility ? ((visibility + 16) & 255) / 16.0 : 1.0;
            const double want = std::min(std::floor(MAP_VISIBILITY * scale * 700 / 524288.0 + 3), 31.0);
            const Box b = drawn();
            ASSERT_GT(b.count, 100);
            ASSERT_EQ(b.colours.size(), 1u);
            EXPECT_NEAR(*b.colours.begin() - 100, want, 1.0);
        }
}

} // namespace

namespace {

// Through the masked pass: an owner that is a wall sprite widens its model by a quarter (xrepeat +
// xrepeat / 4) and leaves its height; a slot without its full model shows the sprite's tile as a face
// sprite at shade 32 with both repeats 255.
class VoxelOwnerTest : public VoxelSpriteTest {
protected:
    void place(uint16_t cstat) {
        GenMap map = genmap_boxRoom();
        genmap_addSprite(map, 0, 0, 0, 0, 77);
        load(map);
        for (int w = 0; w < numwalls; w++) {
            walls[w].x *= 32;
            walls[w].y *= 32;
        }
        sectors[0].ceilingz = -(1 << 24);
        sectors[0].floorz = 1 << 24;
        sprites[0].z = -20000;
        sprites[0].cstat = cstat;
        sprites[0].xrepeat = sprites[0].yrepeat = 64;
        tileToVoxel[77] = SLOT;
    }
    // The frame of the masked pass; render flags other than 0 are given to every tsprite as the game
    // gives them between the view and the masked pass (0x10: the picnum names the voxel slot).
    Box frame(uint8_t renderFlags = 0) {
        clearFrame();
        renderview_draw(-700, 0, -20000, 0, 100 << 16, 0);
        for (int k = 0; k < tspriteCount; k++) {
            tsprites[k].clipdist = renderFlags;
            if (renderFlags & 0x10) tsprites[k].picnum = SLOT;
        }
        clearFrame();
        drawmasked();
        return drawn();
    }
};

TEST_F(VoxelOwnerTest, AWallSpriteOwnerWidensTheModelByAQuarter) {
    loadCube();
    place(0x80);
    const Box face = frame();
    place(0x80 | 0x10);
    const Box wide = frame();
    ASSERT_GT(face.width(), 20);
    // A quarter wider in both horizontal directions, so its front face also comes nearer: a little
    // more than 1.25 on screen (about 1.28 at this distance, plus a pixel of rounding on each side).
    const double ratio = double(wide.width()) / face.width();
    EXPECT_GT(ratio, 1.2);
    EXPECT_LT(ratio, 1.4);
}

// The widening follows the map sprite's alignment, not the tsprite's: a tsprite turned face-aligned
// between the view and the masked pass keeps the quarter of its wall-aligned owner, and one turned
// wall-aligned keeps its face-aligned owner's width.
TEST_F(VoxelOwnerTest, TheOwnersAlignmentNotTheTspritesWidensTheModel) {
    loadCube();
    const auto frameAligned = [this](uint16_t tspriteAlign) {
        clearFrame();
        renderview_draw(-700, 0, -20000, 0, 100 << 16, 0);
        for (int k = 0; k < tspriteCount; k++)
            tsprites[k].cstat = uint16_t((tsprites[k].cstat & ~0x30) | tspriteAlign);
        clearFrame();
        drawmasked();
        return drawn();
    };
    place(0x80);
    const Box face = frame();
    place(0x80 | 0x10);
    const Box wide = frame();
    ASSERT_GT(wide.width(), face.width() + 4);
    place(0x80 | 0x10);
    EXPECT_EQ(frameAligned(0).width(), wide.width());
    place(0x80);
    EXPECT_EQ(frameAligned(0x10).width(), face.width());
}

// A sloped ceiling or floor limits a voxel sprite nowhere, even where its flat height runs through the
// model: the model is drawn as with the plane far away. Flat at the same height, the plane cuts it.
TEST_F(VoxelOwnerTest, ASlopedCeilingOrFloorDoesNotLimitTheModelAtItsFlatHeight) {
    loadCube();
    place(0x80);
    const Box free = frame();
    ASSERT_GT(free.height(), 20);
    const struct {
        bool floor;
        int16_t heinum;
    } cases[] = {{false, -437}, {true, 311}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.floor ? "floor" : "ceiling");
        place(0x80);
        // The flat height a quarter of the model above or below its middle, on the plane's side.
        (c.floor ? sectors[0].floorz : sectors[0].ceilingz) = -20000 + (c.floor ? 256 : -256);
        const Box flat = frame();
        EXPECT_LT(flat.count, free.count * 9 / 10);
        (c.floor ? sectors[0].floorstat : sectors[0].ceilingstat) = 2;
        (c.floor ? sectors[0].floorheinum : sectors[0].ceilingheinum) = c.heinum;
        const Box sloped = frame();
        EXPECT_EQ(sloped.count, free.count);
        EXPECT_EQ(sloped.y0, free.y0);
        EXPECT_EQ(sloped.y1, free.y1);
    }
}

TEST_F(VoxelOwnerTest, ASlotWithoutItsFullModelShowsTheTileAtShade32AndRepeats255) {
    loadCube();
    voxelMips[SLOT][0] = nullptr;
    std::vector<uint8_t> table(size_t(shadeCount + 1) * 256);
    for (int s = 0; s < shadeCount; s++)
        std::fill(table.begin() + s * 256, table.begin() + (s + 1) * 256, uint8_t(s + 1));
    uint8_t* saved = palookup[0];
    palookup[0] = table.data();
    place(0x80);
    sprites[0].shade = 0;
    const Box b = frame();
    palookup[0] = saved;
    // Shade 32 lies past the table's last row: clamped to the last one.
    EXPECT_EQ(b.colours, std::set<int>{shadeCount});
    EXPECT_GT(b.count, 1000);
}

// The pick box of a voxel sprite: the full model's projected size (8 voxels of xrepeat / 5 map units
// across, 8 of yrepeat * 4 z units down) around the sprite's screen point, centred on its z with cstat
// 0x80. Points well inside it pick the sprite, points well outside it in each direction do not.
TEST_F(VoxelOwnerTest, PickBoxIsTheModelsProjectedSize) {
    loadCube();
    place(0x80);
    sprites[0].yrepeat = 40; // 2048 z units across, 1280 down: a box wider than high
    const double depth = 700, width = N * 64 / 5.0 * (VOXEL_W / 2.0) / depth;
    const double height = N * 40 * 4.0 * VOXEL_W / (40.0 * depth); // rows per z unit: width / (40 depth)
    struct Case {
        double across, down; // from the sprite's screen point, in box widths and heights
        bool picked;
    } cases[] = {{0, 0, true},      {-0.35, 0, true}, {0.35, 0, true},   {0, -0.35, true}, {0, 0.35, true},
                 {-0.65, 0, false}, {0.65, 0, false}, {0, -0.65, false}, {0, 0.65, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.across << ", " << c.down);
        clearFrame();
        renderview_draw(-700, 0, -20000, 0, 100 << 16, 0);
        aimRequest = 2;
        aimKind = -1;
        aimPointX = int(std::lround(VOXEL_W / 2.0 + c.across * width));
        aimPointY = int(std::lround(viewHorizonRow + c.down * height));
        drawmasked();
        EXPECT_EQ(aimKind == 3, c.picked);
        if (c.picked) {
            EXPECT_EQ(aimIndex, 0);
        }
        aimRequest = 0;
    }
}

// An x offset moves a voxel sprite along (-sin a, cos a) of its angle a, by xoffset voxels (xrepeat / 5
// map units each) for a face sprite and by xoffset texels of its wall sprite (xrepeat / 4 each) for a
// wall-aligned one, unless the render flag 0x10 draws it from its slot directly; x-flipped, the other
// way. It is drawn where the same sprite without the offset stands moved that far. The angle lies off
// the axes, so both of the move's components count.
TEST_F(VoxelOwnerTest, XOffsetMovesTheModelAlongItsAngle) {
    loadCube();
    const int ang = 1224, xoffset = 20, xrepeat = 52;
    const double a = ang * M_PI / 1024;
    struct Case {
        const char* what;
        uint16_t cstat;
        uint8_t flags;
        double unitsPerOffset;
    } cases[] = {
        {"face", 0x80, 0, xrepeat / 5.0},
        {"face, x-flipped", 0x80 | 4, 0, -xrepeat / 5.0},
        {"wall-aligned", 0x80 | 0x10, 0, xrepeat / 4.0},
        {"wall-aligned, x-flipped", 0x80 | 0x10 | 4, 0, -xrepeat / 4.0},
        {"wall-aligned, drawn from its slot", 0x80 | 0x10, 0x10, xrepeat / 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto put = [&] {
            place(c.cstat);
            sprites[0].ang = int16_t(ang);
            sprites[0].xrepeat = uint8_t(xrepeat);
        };
        const double move = xoffset * c.unitsPerOffset;
        put();
        sprites[0].x = int32_t(std::lround(-move * std::sin(a)));
        sprites[0].y = int32_t(std::lround(move * std::cos(a)));
        const Box moved = frame(c.flags);
        put();
        sprites[0].xoffset = int8_t(xoffset);
        const Box offset = frame(c.flags);
        ASSERT_GT(moved.count, 200);
        EXPECT_NEAR(offset.x0, moved.x0, 1);
        EXPECT_NEAR(offset.x1, moved.x1, 1);
        EXPECT_NEAR(offset.y0, moved.y0, 1);
        EXPECT_NEAR(offset.y1, moved.y1, 1);
    }
}

// The pick box's edges to the column and the row, as a face sprite's: a column picks when its left edge
// lies in the box's width, a row when its lower edge lies in the box's height. The sprite stands off the
// view's middle and off the camera's height, its repeats unequal; in the second case the box runs past
// the view's top, and the top row picks too.
TEST_F(VoxelOwnerTest, PickBoxEdgesFallOnTheColumnsAndRowsOfTheModelsSize) {
    loadCube();
    for (const int32_t dz : {-2900, -10300}) {
        SCOPED_TRACE(dz);
        auto put = [&] {
            place(0x80);
            sprites[0].x = 130;
            sprites[0].y = 95;
            sprites[0].z = -20000 + dz;
            sprites[0].xrepeat = 71;
            sprites[0].yrepeat = 43;
        };
        put();
        const double depth = 830,
                     perUnit = (VOXEL_W / 2.0) / depth; // columns per map unit, rows per 20 z units
        const double width = N * 71 / 5.0 * perUnit, height = N * 43 * 4 * perUnit / 20;
        const double left = VOXEL_W / 2.0 + 95 * perUnit - width / 2;
        const double top = VOXEL_H / 2.0 + dz * perUnit / 20 - height / 2; // the horizon in the middle
        auto picks = [&](int x, int y) {
            put();
            clearFrame();
            renderview_draw(-700, 0, -20000, 0, 100 << 16, 0);
            aimRequest = 2;
            aimKind = -1;
            aimPointX = x;
            aimPointY = y;
            drawmasked();
            aimRequest = 0;
            return aimKind == 3 && aimIndex == 0;
        };
        const int midRow = std::max(0, int(top + height / 2)), midColumn = int(left + width / 2);
        int checked = 0;
        for (int x = int(left) - 2; x <= int(left + width) + 2; x++) {
            if (std::fabs(x - left) < 0.1 || std::fabs(x - left - width) < 0.1) continue;
            EXPECT_EQ(picks(x, midRow), x >= left && x < left + width) << "column " << x;
            checked++;
        }
        for (int y = std::max(0, int(top) - 2); y <= int(top + height) + 2; y++) {
            if (std::fabs(y + 1 - top) < 0.1 || std::fabs(y + 1 - top - height) < 0.1) continue;
            EXPECT_EQ(picks(midColumn, y), y + 1 > top && y + 1 <= top + height) << "row " << y;
            checked++;
        }
        EXPECT_GT(checked, 30);
        if (top < 0) {
            EXPECT_TRUE(picks(midColumn, 0));
        }
    }
}

// In a view window that leaves rows and columns of the frame out on every side, a voxel sprite near
// enough to overfill the window covers it from its first row to its last and draws nothing outside.
TEST_F(VoxelOwnerTest, AModelLargerThanTheViewWindowFillsItAndNothingOutside) {
    loadCube();
    renderview_setWindow(23, 17, 270, 160);
    place(0x80);
    sprites[0].x = -560;
    sprites[0].y = 12;
    sprites[0].xrepeat = 200;
    sprites[0].yrepeat = 170;
    const Box b = frame();
    EXPECT_EQ(b.x0, 23);
    EXPECT_EQ(b.x1, 270);
    EXPECT_EQ(b.y0, 17);
    EXPECT_EQ(b.y1, 160);
    EXPECT_EQ(b.count, b.width() * b.height());
    renderview_setWindow(0, 0, VOXEL_W - 1, VOXEL_H - 1);
}

// Through the masked pass the model turns with its sprite: a model whose high-y half is colour 20 and
// low-y half colour 10 shows its high-y half toward the point its sprite's angle points at (the model's
// x axis runs a quarter turn clockwise of the angle), and only the low-y half from the opposite point.
// The extension's angle offset turns it as the same change of the sprite's angle would, and its position
// offsets move it as the same change of the sprite's position would (x, y and z unequal).
TEST_F(VoxelOwnerTest, TheModelTurnsWithItsSpritesAngleAndItsOffsets) {
    GenKvx kvx;
    GenVoxelLevel level = genkvx_box(N, N, N, {10});
    for (int x = 0; x < N; x++)
        for (int y = N / 2; y < N; y++)
            for (GenSlab& slab : level.columns[size_t(x * N + y)])
                std::fill(slab.colours.begin(), slab.colours.end(), uint8_t(20));
    level.xpivot = level.ypivot = level.zpivot = N * 128;
    kvx.levels.push_back(level);
    for (int i = 0; i < 768; i++)
        kvx.palette[i] = uint8_t((i * 13) % 64);
    ASSERT_EQ(genkvx_writeFile(tempDir() + "/halves.kvx", kvx), 0);
    ASSERT_EQ(qloadkvx(SLOT, "halves.kvx"), 0);
    // The camera 700 units from the sprite along direction `dir`, looking back at it.
    auto seen = [&](int ang, int dir, int angoff, int32_t dx, int32_t dy, int32_t dz,
                    const SpriteExtension* ext) {
        place(0x80);
        sprites[0].ang = int16_t(ang);
        sprites[0].x += dx, sprites[0].y += dy, sprites[0].z += dz;
        spriteExtension[0] = ext ? *ext : SpriteExtension{};
        spriteExtension[0].angoff = int16_t(angoff);
        const double a = dir * M_PI / 1024;
        const int32_t camX = int32_t(std::lround(700 * std::cos(a))),
                      camY = int32_t(std::lround(700 * std::sin(a)));
        clearFrame();
        renderview_draw(camX, camY, -20000, ((dir + 1024) & 2047) << 16, 100 << 16, 0);
        clearFrame();
        drawmasked();
        const uint8_t* f = renderview_frame();
        return std::vector<uint8_t>(f, f + size_t(VOXEL_W) * VOXEL_H);
    };
    auto colours = [](const std::vector<uint8_t>& f) {
        std::set<int> c;
        for (uint8_t p : f)
            if (p != SENTINEL) c.insert(p);
        return c;
    };
    for (int ang : {300, 1234, 1900}) {
        SCOPED_TRACE(testing::Message() << "angle " << ang);
        EXPECT_EQ(colours(seen(ang, ang, 0, 0, 0, 0, nullptr)), std::set<int>{20}) << "in front";
        EXPECT_EQ(colours(seen(ang, ang + 1024, 0, 0, 0, 0, nullptr)), std::set<int>{10}) << "behind";
        // A quarter turn to the side (the model's x axis): both halves.
        EXPECT_EQ(colours(seen(ang, ang + 512 + 40, 0, 0, 0, 0, nullptr)), (std::set<int>{10, 20}))
            << "beside";
        const std::vector<uint8_t> turned = seen((ang + 230) & 2047, ang + 100, 0, 0, 0, 0, nullptr);
        EXPECT_EQ(seen(ang, ang + 100, 230, 0, 0, 0, nullptr), turned) << "angle offset";
        SpriteExtension ext{};
        ext.positionOffsetX = 37, ext.positionOffsetY = -61, ext.positionOffsetZ = 900;
        const std::vector<uint8_t> moved = seen(ang, ang + 100, 0, 37, -61, 900, nullptr);
        EXPECT_EQ(seen(ang, ang + 100, 0, 0, 0, 0, &ext), moved) << "position offsets";
        EXPECT_NE(moved, seen(ang, ang + 100, 0, 0, 0, 0, nullptr));
    }
    spriteExtension[0] = SpriteExtension{};
}

} // namespace

namespace {

// A level of sx x sy empty columns and sz voxels of height, pivoted at the middle of its x and y and at
// `zpivot` (8.8 fixed point).
GenVoxelLevel emptyLevel(int sx, int sy, int sz, int zpivot) {
    GenVoxelLevel level;
    level.xsiz = sx;
    level.ysiz = sy;
    level.zsiz = sz;
    level.xpivot = sx * 128;
    level.ypivot = sy * 128;
    level.zpivot = zpivot;
    level.columns.resize(size_t(sx) * sy);
    return level;
}

// A hollow box: each column is one slab of N voxels whose side-face bits name only the outer faces
// of the model (bit 1 low x, 2 high x, 4 low y, 8 high y), so an outer face shows only when its side
// faces are counted as facing the camera. Every voxel has its own colour. The box is longer in x than in
// y, and then longer in y than in x, so that the camera's column beyond a far side is held to that
// side's own length.
int hollowColour(int ix, int iy, int z) {
    return 1 + (ix * 64 + iy * 8 + z) % 250;
}

TEST_F(VoxelSpriteTest, HollowModelShowsTheOuterFaceOnEverySide) {
    for (const auto& size : {std::pair{11, 6}, std::pair{6, 11}}) {
        const int SX = size.first, SY = size.second;
        GenKvx kvx;
        GenVoxelLevel level = emptyLevel(SX, SY, N, N * 128);
        for (int ix = 0; ix < SX; ix++)
            for (int iy = 0; iy < SY; iy++) {
                GenSlab slab;
                slab.cull = uint8_t(0x30 | (ix == 0 ? 1 : 0) | (ix == SX - 1 ? 2 : 0) | (iy == 0 ? 4 : 0) |
                                    (iy == SY - 1 ? 8 : 0));
                for (int z = 0; z < N; z++)
                    slab.colours.push_back(uint8_t(hollowColour(ix, iy, z)));
                level.columns[size_t(ix) * SY + iy].push_back(slab);
            }
        kvx.levels.push_back(level);
        ASSERT_EQ(genkvx_writeFile(tempDir() + "/hollow.kvx", kvx), 0);
        ASSERT_EQ(qloadkvx(SLOT, "hollow.kvx"), 0);

        const int repeat = 64;
        const double cell = repeat / 5.0; // map units per voxel across
        const double cellZ = repeat * 4;  // z units per voxel down
        const int32_t cz = -20000;        // the eye at the model's centre height: only side faces show
        struct Case {
            const char* what;
            int32_t camX, camY;
            int viewAngle, modelAngle, cstat;
            bool acrossX; // the face seen lies across the model's x axis (else across y)
            bool far;     // on its far grid line (SX or SY), else on 0
        };
        const Case cases[] = {
            {"beyond the far x side", 200, 0, 1024, 0, 0, true, true},
            {"beyond the far y side", 0, 200, 1536, 0, 0, false, true},
            {"beyond the near x side", -200, 0, 0, 0, 0, true, false},
            {"beyond the near y side", 0, -200, 512, 0, 0, false, false},
            {"beyond the far x side, mirrored", 200, 0, 1024, 0, 0x4, true, true},
            {"turned a quarter, beyond its far x side", 0, 200, 1536, 512, 0, true, true},
            {"beyond the far x side, upside down", 200, 0, 1024, 0, 0x8, true, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << SX << " x " << SY << ", " << c.what);
            view(c.camX, c.camY, cz, c.viewAngle);
            drawCube(0, 0, cz, c.modelAngle, repeat, SLOT, c.cstat);
            const double ca = std::cos(c.modelAngle * M_PI / 1024), sa = std::sin(c.modelAngle * M_PI / 1024);
            const double vc = std::cos(c.viewAngle * M_PI / 1024), vs = std::sin(c.viewAngle * M_PI / 1024);
            // Screen position of a point of the model given in grid units (gz counted down from the top).
            auto project = [&](double gx, double gy, double gz, double* sx, double* sy) {
                const double ox = (gx - SX / 2.0) * cell, oy = (gy - SY / 2.0) * cell;
                const double x = ox * ca - oy * sa - c.camX, y = ox * sa + oy * ca - c.camY;
                const double z = (gz - N / 2.0) * cellZ;
                const double depth = x * vc + y * vs, lateral = y * vc - x * vs;
                *sx = VOXEL_W / 2.0 + VOXEL_W / 2.0 * lateral / depth;
                *sy = viewHorizonRow + z * viewXScale / (8192.0 * depth);
            };
            const int outer = c.far ? (c.acrossX ? SX : SY) : 0, length = c.acrossX ? SY : SX;
            double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
            for (int along : {0, length})
                for (int gz : {0, N}) {
                    double sx, sy;
                    project(c.acrossX ? outer : along, c.acrossX ? along : outer, gz, &sx, &sy);
                    x0 = std::min(x0, sx), x1 = std::max(x1, sx), y0 = std::min(y0, sy),
                    y1 = std::max(y1, sy);
                }
            const Box b = drawn();
            if (b.count == 0) {
                ADD_FAILURE() << "nothing drawn";
                continue;
            }
            // Only the one outer face: its projected rectangle, filled.
            EXPECT_NEAR(b.x0, x0, 1.0);
            EXPECT_NEAR(b.x1 + 1, x1, 1.0);
            EXPECT_NEAR(b.y0, y0, 1.0);
            EXPECT_NEAR(b.y1 + 1, y1, 1.0);
            EXPECT_EQ(b.count, b.width() * b.height());
            // Each voxel of the face, at its centre, in its own colour (upside down, the stored column runs
            // from the bottom up).
            const int displayIndex = c.far ? outer - 1 : 0;
            int wrong = 0;
            for (int u = 0; u < length; u++)
                for (int z = 0; z < N; z++) {
                    double sx, sy;
                    project(c.acrossX ? outer : u + 0.5, c.acrossX ? u + 0.5 : outer, z + 0.5, &sx, &sy);
                    int ix = c.acrossX ? displayIndex : u;
                    const int iy = c.acrossX ? u : displayIndex;
                    if (c.cstat & 0x4) ix = SX - 1 - ix;
                    const int iz = (c.cstat & 0x8) ? N - 1 - z : z;
                    const int got = pixel(int(std::floor(sx)), int(std::floor(sy)));
                    if (got != hollowColour(ix, iy, iz) && wrong++ == 0)
                        ADD_FAILURE() << "voxel " << ix << "," << iy << "," << iz << " shows colour " << got;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

} // namespace

namespace {

// A layer one voxel thick whose columns store only one of their top and bottom faces (no side faces):
// seen from above it shows only when the face stored as its top is kept, from below only with its
// bottom; turned upside down (cstat 0x8) the stored bottom face is the one on top.
TEST_F(VoxelSpriteTest, UpsideDownSwapsTheTopAndBottomFaces) {
    for (const int faces : {16, 32}) {
        GenKvx kvx;
        GenVoxelLevel level;
        level.xsiz = level.ysiz = N;
        level.zsiz = 1;
        level.xpivot = level.ypivot = N * 128;
        level.zpivot = 128;
        level.columns.resize(size_t(N) * N);
        for (int c = 0; c < N * N; c++) {
            GenSlab slab;
            slab.cull = uint8_t(faces);
            slab.colours = {uint8_t(40 + c)};
            level.columns[size_t(c)].push_back(slab);
        }
        kvx.levels.push_back(level);
        const std::string name = "layer" + std::to_string(faces) + ".kvx";
        ASSERT_EQ(genkvx_writeFile(tempDir() + "/" + name, kvx), 0);
        ASSERT_EQ(qloadkvx(faces == 16 ? SLOT : SLOT + 1, name.c_str()), 0);
    }
    const int repeat = 64;
    const int32_t cz = -20000;
    struct Case {
        const char* what;
        int faces, cstat;
        bool fromAbove, drawn;
    };
    const Case cases[] = {
        {"top stored, from above", 16, 0, true, true},
        {"top stored, upside down, from above", 16, 0x8, true, false},
        {"bottom stored, from above", 32, 0, true, false},
        {"bottom stored, upside down, from above", 32, 0x8, true, true},
        {"bottom stored, from below", 32, 0, false, true},
        {"bottom stored, upside down, from below", 32, 0x8, false, false},
        {"top stored, upside down, from below", 16, 0x8, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view(900, 0, c.fromAbove ? cz - 12000 : cz + 12000, 1024, c.fromAbove ? 20 : 180);
        drawCube(0, 0, cz, 0, repeat, c.faces == 16 ? SLOT : SLOT + 1, c.cstat);
        const Box b = drawn();
        if (!c.drawn) {
            EXPECT_EQ(b.count, 0);
            continue;
        }
        // The silhouette of the layer's eight corners.
        const double half = N * repeat / 5.0 / 2.0, halfZ = repeat * 4 / 2.0;
        double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
        for (int k = 0; k < 8; k++) {
            const double x = ((k & 1) ? half : -half) - viewPosX, y = ((k & 2) ? half : -half) - viewPosY;
            const double z = cz + ((k & 4) ? halfZ : -halfZ) - viewPosZ;
            const double depth = -x, lateral = -y; // looking along -x
            const double sx = VOXEL_W / 2.0 + VOXEL_W / 2.0 * lateral / depth;
            const double sy = viewHorizonRow + z * viewXScale / (8192.0 * depth);
            x0 = std::min(x0, sx), x1 = std::max(x1, sx), y0 = std::min(y0, sy), y1 = std::max(y1, sy);
        }
        ASSERT_GT(b.count, 0);
        EXPECT_NEAR(b.x0, x0, 1.0);
        EXPECT_NEAR(b.x1 + 1, x1, 1.0);
        EXPECT_NEAR(b.y0, y0, 1.0);
        EXPECT_NEAR(b.y1 + 1, y1, 1.0);
        for (const int colour : b.colours) {
            EXPECT_GE(colour, 40);
            EXPECT_LT(colour, 40 + N * N);
        }
    }
}

} // namespace

namespace {

// A level the loader takes with no width, depth or height has nothing to draw, and the camera's column
// in it is no column at all: any column looked at would lie outside the level's bytes (the sanitizer
// build reports such a read).
TEST_F(VoxelSpriteTest, ALevelWithAnEmptySideDrawsNothing) {
    const struct { int xsiz, ysiz, zsiz; } sizes[] = {{0, N, N}, {N, 0, N}, {N, N, 0}, {0, 0, 0}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.xsiz << "x" << size.ysiz << "x" << size.zsiz);
        GenKvx kvx;
        GenVoxelLevel level = genkvx_box(size.xsiz, size.ysiz, size.zsiz, {10});
        level.xpivot = size.xsiz * 128;
        level.ypivot = size.ysiz * 128;
        level.zpivot = size.zsiz * 128;
        kvx.levels.push_back(level);
        ASSERT_EQ(genkvx_writeFile(tempDir() + "/empty.kvx", kvx), 0);
        ASSERT_EQ(qloadkvx(SLOT, "empty.kvx"), 0);
        for (const int32_t camX : {-700, 700}) {
            view(camX, 0, -20000, camX < 0 ? 0 : 1024);
            drawCube(0, 0, -20000, 0, 64);
            EXPECT_EQ(drawn().count, 0);
        }
    }
}

} // namespace

namespace {

// A model whose pivot lies on one of its x faces stands to one side of its position; x-flipped, the
// pivot is mirrored too, so the model stands on the other side, the mirror image of the plain one about
// the position's screen column (the view's middle column here) when the model's x axis runs across the
// view.
TEST_F(VoxelSpriteTest, XFlipMirrorsAnOffCentrePivot) {
    GenKvx kvx;
    GenVoxelLevel level = genkvx_box(N, N, N, {10, 20, 30});
    level.xpivot = 0;
    level.ypivot = level.zpivot = N * 128;
    kvx.levels.push_back(level);
    for (int i = 0; i < 768; i++)
        kvx.palette[i] = uint8_t((i * 13) % 64);
    ASSERT_EQ(genkvx_writeFile(tempDir() + "/side.kvx", kvx), 0);
    ASSERT_EQ(qloadkvx(SLOT, "side.kvx"), 0);
    int offCentre = 0;
    for (int ang : {0, 512, 1024, 1536}) {
        SCOPED_TRACE(ang);
        view(-700, 0, -20000, 0);
        drawCube(0, 0, -20000, ang, 64);
        const Box plain = drawn();
        clearFrame();
        drawCube(0, 0, -20000, ang, 64, SLOT, 0x4);
        const Box flipped = drawn();
        ASSERT_GT(plain.count, 100);
        // Where the model's x axis runs along the view the flip moves it nearer or farther instead.
        if (std::abs(plain.x0 + plain.x1 - (VOXEL_W - 1)) < 20) continue;
        offCentre++;
        EXPECT_NEAR(flipped.x0, VOXEL_W - 1 - plain.x1, 2);
        EXPECT_NEAR(flipped.x1, VOXEL_W - 1 - plain.x0, 2);
        EXPECT_NEAR(flipped.y0, plain.y0, 1);
    }
    EXPECT_EQ(offCentre, 2); // the two angles at which the model's x axis runs across the view
}

// A slab seen so close that it spans more than 1024 rows (a column of four voxels of one slab, 512 z
// units each, 20 map units away): its colours still change at the voxels' heights, so the row at the
// camera's height shows the voxel at that height, the second from the top.
TEST_F(VoxelSpriteTest, ASlabTallerThan1024RowsShowsTheVoxelAtTheCamerasHeight) {
    GenKvx kvx;
    GenVoxelLevel level;
    level.xsiz = level.ysiz = 1;
    level.zsiz = 4;
    level.xpivot = level.ypivot = 128;
    level.zpivot = 4 * 128; // the pivot half way down the column
    level.columns.resize(1);
    GenSlab slab;
    slab.ztop = 0;
    slab.cull = 0x3F;
    slab.colours = {11, 22, 33, 44};
    level.columns[0].push_back(slab);
    kvx.levels.push_back(level);
    for (int i = 0; i < 768; i++)
        kvx.palette[i] = uint8_t((i * 13) % 64);
    ASSERT_EQ(genkvx_writeFile(tempDir() + "/column.kvx", kvx), 0);
    ASSERT_EQ(qloadkvx(SLOT, "column.kvx"), 0);
    const int32_t z = -20000, voxelHeight = 128 * 4;
    view(-20, 0, z - voxelHeight / 2, 0); // half a voxel above the pivot: in the second voxel
    yRepeat = 128;
    drawCube(0, 0, z, 0, 64);
    int top = -1, bottom = -1;
    for (int y = 0; y < VOXEL_H; y++)
        if (pixel(VOXEL_W / 2, y) != SENTINEL) {
            if (top < 0) top = y;
            bottom = y;
        }
    ASSERT_EQ(top, 0);
    ASSERT_EQ(bottom, VOXEL_H - 1); // the slab runs past both ends of the view
    EXPECT_EQ(pixel(VOXEL_W / 2, viewHorizonRow), 22);
}

// A box of 6 x 11 x 5 voxels (no two sides equal), pivot at its middle, turned off the axes and seen
// from around it, from above and below: it covers the box of its eight projected corners. From high
// above each diagonal in turn, every quarter of the grid is once the far one.
// Boxes of unequal sides, longer along x and longer along y, at repeats of their own across and down and
// at a slot scale of 1.0 and 1.25, seen from every quadrant, from above and below and from far enough
// that a voxel is little more than a row high: the drawing covers the box of the projected corners and
// fills the projected outline (the convex hull of the corners) without gaps. The second box is made of
// one-voxel slabs, so that at a distance most slabs are one row high.
TEST_F(VoxelSpriteTest, ABoxOfUnequalSidesCoversItsProjection) {
    constexpr int REPEAT = 48, YREPEAT = 80, ANGLE = 300;
    struct Model {
        int sx, sy, sz;
        bool slabPerVoxel;
    };
    const int32_t cz = -20000;
    struct Pose {
        int32_t x, y, z;
        int angle, horizon;
    };
    const Pose poses[] = {{-900, -150, cz - 6000, 60, 60},
                          {700, 650, cz + 5000, 1290, 150},
                          {-200, 950, cz - 2000, 1600, 90},
                          {850, -500, cz + 1500, 870, 110},
                          // From high above each diagonal: the far columns' tops make the far edge.
                          {-700, -700, cz - 9000, 256, 30},
                          {700, -700, cz - 9000, 768, 30},
                          {700, 700, cz - 9000, 1280, 30},
                          {-700, 700, cz - 9000, 1792, 30},
                          // Far off, a little above and below: slabs of one voxel are one or two rows.
                          {-2500, -800, cz - 1500, 127, 100},
                          {2300, 1200, cz + 1000, 1173, 100},
                          {300, -2600, cz + 700, 500, 100}};
    for (const Model& model : {Model{6, 11, 5, false}, Model{11, 6, 7, true}}) {
        GenKvx kvx;
        GenVoxelLevel level = genkvx_box(model.sx, model.sy, model.sz, {10, 20, 30});
        if (model.slabPerVoxel)
            for (int x = 0; x < model.sx; x++)
                for (int y = 0; y < model.sy; y++) {
                    auto& column = level.columns[size_t(x * model.sy + y)];
                    column.clear();
                    for (int z = 0; z < model.sz; z++) {
                        GenSlab slab;
                        slab.ztop = uint8_t(z);
                        slab.cull = 0x3F;
                        slab.colours = {uint8_t(10 + 10 * ((x + y + z) % 3))};
                        column.push_back(slab);
                    }
                }
        level.xpivot = model.sx * 128, level.ypivot = model.sy * 128, level.zpivot = model.sz * 128;
        kvx.levels.push_back(level);
        for (int i = 0; i < 768; i++)
            kvx.palette[i] = uint8_t((i * 13) % 64);
        ASSERT_EQ(genkvx_writeFile(tempDir() + "/box.kvx", kvx), 0);
        ASSERT_EQ(qloadkvx(SLOT, "box.kvx"), 0);
        for (int32_t scale : {65536, 81920}) {
            voxelScale[SLOT] = scale;
            const double f = scale / 65536.0;
            const double a = ANGLE * M_PI / 1024, voxel = REPEAT / 5.0 * f, c = std::cos(a), s = std::sin(a);
            for (const Pose& p : poses) {
                SCOPED_TRACE(testing::Message() << model.sx << " x " << model.sy << " scale " << scale
                                                << " from " << p.x << "," << p.y << "," << p.z);
                view(p.x, p.y, p.z, p.angle, p.horizon);
                // Mirrored and upside down on the second box: its silhouette is the same.
                yRepeat = YREPEAT;
                drawCube(0, 0, cz, ANGLE, REPEAT, SLOT, model.slabPerVoxel ? 0xC : 0);
                yRepeat = 0;
                const Box b = drawn();
                ASSERT_GT(b.count, 0);
                double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
                std::vector<std::pair<double, double>> corners;
                const double vc = viewCos / 16384.0, vs = viewSin / 16384.0;
                for (int k = 0; k < 8; k++) {
                    const double mx = ((k & 1) ? model.sx : -model.sx) * voxel / 2,
                                 my = ((k & 2) ? model.sy : -model.sy) * voxel / 2;
                    const double x = mx * c - my * s - viewPosX, y = mx * s + my * c - viewPosY;
                    const double z = cz + ((k & 4) ? model.sz : -model.sz) * YREPEAT * 4 * f / 2.0 - viewPosZ;
                    const double depth = x * vc + y * vs, lateral = y * vc - x * vs;
                    const double sx = VOXEL_W / 2.0 + VOXEL_W / 2.0 * lateral / depth;
                    const double sy = viewHorizonRow + z * viewXScale / (8192.0 * depth);
                    corners.push_back({sx, sy});
                    x0 = std::min(x0, sx), x1 = std::max(x1, sx), y0 = std::min(y0, sy),
                    y1 = std::max(y1, sy);
                }
                EXPECT_NEAR(b.x0, x0, 1.0);
                EXPECT_NEAR(b.x1 + 1, x1, 1.0);
                EXPECT_NEAR(b.y0, y0, 1.0);
                EXPECT_NEAR(b.y1 + 1, y1, 1.0);
                // The outline's area against the pixels drawn: within a pixel along its edges.
                std::sort(corners.begin(), corners.end());
                std::vector<std::pair<double, double>> hull;
                auto turn = [](const std::pair<double, double>& o, const std::pair<double, double>& p,
                               const std::pair<double, double>& q) {
                    return (p.first - o.first) * (q.second - o.second) -
                           (p.second - o.second) * (q.first - o.first);
                };
                for (int pass = 0; pass < 2; pass++) {
                    const size_t base = hull.size();
                    for (size_t i = 0; i < corners.size(); i++) {
                        const auto& q = corners[pass ? corners.size() - 1 - i : i];
                        while (hull.size() >= base + 2 && turn(hull[hull.size() - 2], hull.back(), q) <= 0)
                            hull.pop_back();
                        hull.push_back(q);
                    }
                    hull.pop_back();
                }
                double area = 0, perimeter = 0;
                for (size_t i = 0; i < hull.size(); i++) {
                    const auto& p0 = hull[i];
                    const auto& p1 = hull[(i + 1) % hull.size()];
                    area += p0.first * p1.second - p1.first * p0.second;
                    perimeter += std::hypot(p1.first - p0.first, p1.second - p0.second);
                }
                area = std::fabs(area) / 2;
                EXPECT_NEAR(b.count, area, perimeter / 2 + 2) << "outline area " << area;
            }
        }
    }
    voxelScale[SLOT] = 65536;
}

} // namespace

namespace {

// Raising or lowering the camera and the model together changes nothing: the same cube, turned off the
// axes and seen from above at a slant, draws the same frame at z -20000 and 7,000,000 units higher and
// lower (with a height repeat small enough that the model is small against those heights). And a model
// tens of thousands of voxel heights below or above the camera, seen through a view whose horizon lies
// far above or below the frame (where the vertical scale makes it a few rows tall), still covers its
// projection.
TEST_F(VoxelSpriteTest, AModelFarFromZeroHeightOrFarFromTheCamerasHeightIsStillDrawn) {
    loadCube();
    const int32_t cz = -20000;
    const int repeat = 70;
    yRepeat = 45;
    auto frame = [&](int32_t shift) {
        view(-610, 270, cz - 3000 + shift, 1900, 60);
        drawCube(0, 0, cz + shift, 333, repeat);
        const uint8_t* f = renderview_frame();
        return std::vector<uint8_t>(f, f + size_t(VOXEL_W) * VOXEL_H);
    };
    const std::vector<uint8_t> base = frame(0);
    ASSERT_GT(drawn().count, 500);
    for (int32_t shift : {-7000000, 7000000}) {
        SCOPED_TRACE(shift);
        EXPECT_EQ(frame(shift), base);
    }

    // 45000 voxel heights (45 z units each) below and above the camera; the horizon 20000 rows above or
    // below the frame's middle.
    struct Case {
        int32_t dz;
        int horizon;
    } cases[] = {{45000 * 4 * 16, 100 - 20000}, {-45000 * 4 * 16, 100 + 20000}};
    yRepeat = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dz);
        // Far enough along the view that the projected cube lies inside the frame.
        const double depth = 8.0 * std::fabs(double(c.dz)) / 20000.0;
        view(int32_t(-depth), 37, cz - c.dz, 0, c.horizon);
        drawCube(0, 0, cz, 0, 255);
        const Box b = drawn();
        // So steeply below or above, the cube's near and far sides lie thousands of rows apart: the frame
        // shows part of it, inside the box of its projected corners, with its middle at the view's middle.
        const Projected want = projectCube(0, 0, cz, 255, yRepeat);
        ASSERT_GT(b.count, 2000);
        EXPECT_GE(b.x0, want.x0 - 1);
        EXPECT_LE(b.x1 + 1, want.x1 + 1);
        EXPECT_GE(b.y0, want.y0 - 1);
        EXPECT_LE(b.y1 + 1, want.y1 + 1);
        const double middleColumn = VOXEL_W / 2.0 + VOXEL_W / 2.0 * -37 / depth;
        const double middleRow = viewHorizonRow + double(c.dz) * viewXScale / (8192.0 * depth);
        ASSERT_GT(middleRow, 10);
        ASSERT_LT(middleRow, VOXEL_H - 10);
        EXPECT_NE(pixel(int(middleColumn), int(middleRow)), SENTINEL);
    }
    yRepeat = 0;
}

} // namespace

namespace {

// The near limit takes a column's middle: in a row of four voxels 10 map units long that runs straight
// away from the camera (turned off the axes; a row along the model's x axis and one along its y axis),
// the first voxel's middle lies 7 units ahead, nearer than the near limit (2100 / 65536 units per view
// column: 10.25 here), and is left out; the second's middle lies 17 units ahead and fills the view's
// middle.
TEST_F(VoxelSpriteTest, TheNearLimitTakesAColumnsMiddle) {
    for (const bool alongY : {false, true}) {
        GenKvx kvx;
        GenVoxelLevel level;
        level.xsiz = alongY ? 1 : 4;
        level.ysiz = alongY ? 4 : 1;
        level.zsiz = 1;
        level.xpivot = alongY ? 128 : 0; // the row's near end
        level.ypivot = alongY ? 0 : 128;
        level.zpivot = 128;
        level.columns.resize(4);
        for (int k = 0; k < 4; k++) {
            GenSlab slab;
            slab.cull = 0x3F;
            slab.colours = {uint8_t(41 + k)};
            level.columns[size_t(k)].push_back(slab);
        }
        kvx.levels.push_back(level);
        ASSERT_EQ(genkvx_writeFile(tempDir() + "/row.kvx", kvx), 0);
        ASSERT_EQ(qloadkvx(SLOT, "row.kvx"), 0);
        for (const int ang : {300, 1400}) {
            SCOPED_TRACE(testing::Message() << (alongY ? "along y, " : "along x, ") << ang);
            const double a = ang * M_PI / 1024;
            const int32_t camX = 150, camY = -90, cz = -20000;
            view(camX, camY, cz, ang);
            yRepeat = 8;
            // The model's y axis runs a quarter turn anticlockwise of its x axis.
            drawCube(camX + int32_t(std::lround(2 * std::cos(a))),
                     camY + int32_t(std::lround(2 * std::sin(a))), cz, alongY ? (ang + 1536) & 2047 : ang,
                     50);
            yRepeat = 0;
            EXPECT_EQ(pixel(VOXEL_W / 2, viewHorizonRow), 42);
            EXPECT_EQ(drawn().colours.count(41), 0u);
        }
    }
}

} // namespace

namespace {

// Down to the size of a row, a voxel covers the rows whose lower edge lies inside it (the face sprites'
// rounding): a cube about half a row tall (8 voxels of 16 z units, 2000 units away, its slabs eight
// voxels deep) draws nothing while it lies between two rows' lower edges, and the one row whose lower
// edge passes through it once lowered by half a row.
TEST_F(VoxelSpriteTest, AModelUnderARowTallCoversOnlyTheRowWhoseLowerEdgeCrossesIt) {
    loadCube();
    yRepeat = 4;
    const int32_t cz = -20000;
    // The cube's middle at rows 100.5 and 101.0 (8 rows per z unit and map unit of depth).
    view(-2000, 0, cz - 125, 0);
    drawCube(0, 0, cz, 0, 64);
    EXPECT_EQ(drawn().count, 0);
    view(-2000, 0, cz - 250, 0);
    drawCube(0, 0, cz, 0, 64);
    const Box b = drawn();
    yRepeat = 0;
    ASSERT_GT(b.count, 0);
    EXPECT_EQ(b.y0, viewHorizonRow);
    EXPECT_EQ(b.y1, viewHorizonRow);
    const Projected want = projectCube(0, 0, cz, 64, 4);
    EXPECT_NEAR(b.x0, want.x0, 1.0);
    EXPECT_NEAR(b.x1 + 1, want.x1, 1.0);
}

} // namespace

namespace {

// A model whose columns stand at heights of their own, each column one colour of its own, seen from a
// camera inside the model's grid (standing over a low column, its eye below the tall ones), so that every
// pass of the back-to-front walk runs, on each side of the camera's own row and column; the model turned
// off the axes. At the eye's rows the tops and bottoms of the slabs are edge-on and each pixel shows the
// side of the first column taller than the eye along its ray: the reference casts that ray through the
// columns' boxes. Pixel columns within two pixels of a change in the reference are not judged, nor are
// columns reaching behind the camera's plane (the model leaves out a column with a corner behind it).
int gridColour(int ix, int iy) {
    return 1 + ix * 11 + iy;
}
int gridHeight(int ix, int iy) { // about a third of the columns taller than the eye
    return (ix * 7 + iy * 5) % 10 < 3 ? 4 + (ix + iy) % 3 : 1 + (ix * 3 + iy) % 3;
}

TEST_F(VoxelSpriteTest, ColumnsOfTheirOwnColoursSeenFromInsideTheGrid) {
    constexpr int SX = 13, SY = 11, SZ = 6;
    GenKvx kvx;
    GenVoxelLevel level = emptyLevel(SX, SY, SZ, SZ * 128);
    for (int ix = 0; ix < SX; ix++)
        for (int iy = 0; iy < SY; iy++) {
            GenSlab slab;
            slab.ztop = uint8_t(SZ - gridHeight(ix, iy));
            slab.cull = 0x3F;
            slab.colours.assign(size_t(gridHeight(ix, iy)), uint8_t(gridColour(ix, iy)));
            level.columns[size_t(ix) * SY + iy].push_back(slab);
        }
    kvx.levels.push_back(level);
    ASSERT_EQ(genkvx_writeFile(tempDir() + "/grid.kvx", kvx), 0);
    ASSERT_EQ(qloadkvx(SLOT, "grid.kvx"), 0);

    constexpr int FW = 160, FH = 100;
    openFrame(FW, FH);
    top.assign(FW, 0);
    bottom.assign(FW, FH);
    const int repeat = 80;
    const double cell = repeat / 5.0, cellZ = repeat * 4.0; // map units across, z units down
    const int32_t cz = -20000;                              // the model's middle height
    const double topZ = cz - SZ / 2.0 * cellZ;
    const int32_t camZ = int32_t(topZ + (SZ - 3.5) * cellZ); // 3.5 voxels above the model's bottom
    struct Case {
        double gx, gy; // the camera in grid units (over a column at most 3 voxels tall)
        int angle, modelAngle;
    };
    const Case cases[] = {{2.3, 4.6, 300, 0},    {7.7, 7.2, 1400, 0},    {9.4, 2.5, 1850, 100},
                          {4.6, 9.3, 700, 1900}, {10.5, 5.5, 1600, 600}, {5.5, 0.5, 40, 1300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "camera at " << c.gx << ", " << c.gy << " of the grid, angle "
                                        << c.angle << ", the model's " << c.modelAngle);
        ASSERT_LE(gridHeight(int(c.gx), int(c.gy)), 3);
        const double ca = sineTable[(c.modelAngle + 512) & 2047] / 16384.0,
                     sa = sineTable[c.modelAngle & 2047] / 16384.0;
        const double ox = (c.gx - SX / 2.0) * cell, oy = (c.gy - SY / 2.0) * cell;
        const int32_t camX = int32_t(std::lround(ox * ca - oy * sa)),
                      camY = int32_t(std::lround(ox * sa + oy * ca));
        view(camX, camY, camZ, c.angle);
        drawCube(0, 0, cz, c.modelAngle, repeat);
        const double vc = std::cos(c.angle * M_PI / 1024), vs = std::sin(c.angle * M_PI / 1024);
        // The camera and the rays in the model's own frame.
        const double mx = camX * ca + camY * sa, my = -camX * sa + camY * ca;
        // The first column the ray through screen point (px, py) meets: its colour (SENTINEL: none),
        // and whether a column reaching behind the camera's plane lies nearer on it.
        const auto cast = [&](double px, double py, bool* behind) {
            const double L = (px - FW / 2.0) / (FW / 2.0);
            const double dz = (py - viewHorizonRow) * 8192.0 / viewXScale;
            const double wx = vc - vs * L, wy = vs + vc * L;
            const double d[3] = {wx * ca + wy * sa, -wx * sa + wy * ca, dz};
            double best = 1e18;
            int colour = SENTINEL;
            *behind = false;
            for (int ix = 0; ix < SX; ix++)
                for (int iy = 0; iy < SY; iy++) {
                    const double lo[3] = {(ix - SX / 2.0) * cell - mx, (iy - SY / 2.0) * cell - my,
                                          topZ + (SZ - gridHeight(ix, iy)) * cellZ - camZ};
                    const double hi[3] = {lo[0] + cell, lo[1] + cell, topZ + SZ * cellZ - camZ};
                    double t0 = 0, t1 = 1e18;
                    for (int k = 0; k < 3; k++) {
                        const double a = lo[k] / d[k], b = hi[k] / d[k];
                        t0 = std::max(t0, std::min(a, b));
                        t1 = std::min(t1, std::max(a, b));
                    }
                    if (t0 > t1 || t0 >= best) continue;
                    best = t0;
                    colour = gridColour(ix, iy);
                    // A corner at or behind the camera's plane (depth along the view axis).
                    *behind = false;
                    for (int k = 0; k < 4; k++) {
                        const double cx = (k & 1) ? hi[0] : lo[0], cy = (k & 2) ? hi[1] : lo[1];
                        const double wxk = cx * ca - cy * sa, wyk = cx * sa + cy * ca;
                        *behind = *behind || wxk * vc + wyk * vs <= 0;
                    }
                }
            return colour;
        };
        int judged = 0, same = 0;
        std::set<int> seen;
        for (int r = int(viewHorizonRow) - 1; r <= int(viewHorizonRow) + 1; r++) {
            std::vector<int> wanted(FW);
            std::vector<bool> behind(FW);
            for (int x = 0; x < FW; x++) {
                bool b;
                wanted[size_t(x)] = cast(x + 0.5, r + 0.5, &b);
                behind[size_t(x)] = b;
            }
            for (int x = 2; x < FW - 2; x++) {
                bool alike = !behind[size_t(x)];
                for (int j = -2; j <= 2 && alike; j++)
                    alike = wanted[size_t(x + j)] == wanted[size_t(x)];
                if (!alike) continue;
                judged++;
                same += pixel(x, r) == wanted[size_t(x)];
                if (pixel(x, r) == wanted[size_t(x)]) seen.insert(wanted[size_t(x)]);
            }
        }
        std::printf("%d judged, %d alike, %zu columns\n", judged, same, seen.size());
        EXPECT_GT(judged, FW);
        EXPECT_EQ(same, judged);
        EXPECT_GE(seen.size(), 3u);
    }
}

// Through the masked pass, a model beyond a portal whose lower wall (the far sector's floor raised) or
// upper wall (its ceiling lowered) crosses the model on screen: the wall's edge cuts the model, which
// shows on the open side of the edge as much as its projected box has there and nowhere on the wall's
// side, where the frame stays as the walls left it. The edge's row in each screen column comes from the
// edge's depth along that column's ray.
TEST_F(VoxelSpriteTest, AModelBehindAWallsLowerOrUpperEdgeIsCutAtTheEdge) {
    loadCube();
    for (const bool lower : {true, false}) {
        SCOPED_TRACE(lower ? "behind a lower wall" : "behind an upper wall");
        GenMap map = genmap_twoRooms(); // sector 0 x -2048..0, sector 1 x 0..2048, the portal at x 0
        genmap_addSprite(map, 1, 250, 40, 0, 77);
        load(map);
        const int32_t edge = -6000;
        // The other plane of each sector is far off; the model hangs 200 units clear of the edge.
        sectors[0].ceilingz = -60000;
        sectors[0].floorz = 60000;
        sectors[1].ceilingz = lower ? -60000 : edge;
        sectors[1].floorz = lower ? edge : 60000;
        const int repeat = 96;
        const double halfZ = N * repeat * 4 / 2.0;
        sprites[0].z = int32_t(lower ? edge - 200 - halfZ : edge + 200 + halfZ);
        sprites[0].cstat = 0x80;
        sprites[0].xrepeat = sprites[0].yrepeat = repeat;
        tileToVoxel[77] = SLOT;
        const int32_t camX = -300, camY = 20, camZ = lower ? -4500 : -7500;
        const int angle = 40;
        renderview_draw(camX, camY, camZ, angle << 16, 100 << 16, 0);
        const std::vector<uint8_t> bare(renderview_frame(), renderview_frame() + VOXEL_W * VOXEL_H);
        drawmasked();
        const double vc = std::cos(angle * M_PI / 1024), vs = std::sin(angle * M_PI / 1024);
        const Projected box = projectCube(sprites[0].x, sprites[0].y, sprites[0].z, repeat);
        int onWallSide = 0, shown = 0;
        double expected = 0;
        for (int x = 0; x < VOXEL_W; x++) {
            const double L = (x + 0.5 - VOXEL_W / 2.0) / (VOXEL_W / 2.0);
            const double depth = (0 - camX) / (vc - vs * L); // where the ray meets the portal's line
            const double edgeRow = viewHorizonRow + (edge - camZ) * viewXScale / (8192.0 * depth);
            for (int r = 0; r < VOXEL_H; r++) {
                const double y = r + 0.5;
                const bool changed = pixel(x, r) != bare[size_t(r) * VOXEL_W + x];
                if (lower ? y > edgeRow + 1 : y < edgeRow - 1) {
                    onWallSide += changed;
                } else if (lower ? y < edgeRow - 1 : y > edgeRow + 1) {
                    shown += changed;
                    expected += x >= box.x0 && x + 1 <= box.x1 && r >= box.y0 && r + 1 <= box.y1;
                }
            }
        }
        EXPECT_EQ(onWallSide, 0);
        EXPECT_GT(expected, 300);
        EXPECT_NEAR(shown, expected, expected * 0.1);
        // The edge really crosses the model: a good part of it lies on the wall's side.
        const double edgeMiddle =
            viewHorizonRow + (edge - camZ) * viewXScale / (8192.0 * (0 - camX) / (vc - vs * 0.0));
        EXPECT_GT(lower ? box.y1 - edgeMiddle : edgeMiddle - box.y0, 8);
    }
}

} // namespace

namespace {

// A model of 12 x 10 columns, 10 layers high, standing on its pivot's height: every column a floor voxel
// at the bottom layer, some raised into pillars of 2 to 10 voxels (seeded); each column one colour of
// its own, so a colour names the column drawn.
constexpr int GRID_X = 12, GRID_Y = 10, GRID_Z = 10;

int insideGridColour(int x, int y) {
    return 1 + x * GRID_Y + y;
}

struct InsideGridCase {
    const char* what;
    int modelAngle;    // the angle the drawer is given, 2048 units
    double gx, gy, gz; // the camera in grid units: columns across, layers down from the model's top
    int viewAngle, horizon;
};

// Where the ray of view column c and row y (sampled at the row's lower edge) first meets a drawn voxel
// column of the model: the column's colour and the forward depth of the hit, or colour 0. A column is
// not drawn when its footprint reaches behind the camera's plane or its middle is nearer than the near
// limit.
struct InsideGridRay {
    int colour = 0;
    double depth = INFINITY;
};

// A model seen with the camera inside its grid (and from just beyond its sides): on its own column line,
// on a row line, on both, on a slab boundary, looking along those lines past pillars standing one behind
// another, at the tests' square view and the editor's range and aspect. Each pixel away from the ray
// cast's edges shows the column the ray meets first, or one nearer than that hit (a column is drawn as
// the rectangle around its picture, which a nearer column may spill over); never a farther one, and never
// nothing where the ray meets a column.
TEST_F(VoxelSpriteTest, CameraInsideTheGridMatchesARayCastOnColumnAndSlabLines) {
    std::mt19937 rng(42);
    std::vector<int> height(size_t(GRID_X) * GRID_Y, 1);
    GenVoxelLevel level = emptyLevel(GRID_X, GRID_Y, GRID_Z, GRID_Z * 256);
    for (int x = 0; x < GRID_X; x++)
        for (int y = 0; y < GRID_Y; y++) {
            const bool nearCamera = std::abs(x - 5) <= 1 && std::abs(y - 4) <= 1;
            int& h = height[size_t(x) * GRID_Y + y];
            if (!nearCamera && rng() % 5 < 2) h = 2 + int(rng() % (GRID_Z - 1));
            // Pillars one behind another where the cases look along the camera's column and row lines,
            // from inside the grid and from beyond its sides, each taller than the one before it.
            for (const auto& [px, py, ph] : {std::tuple{5, 2, 5},
                                             {5, 1, 8},
                                             {5, 0, 3},
                                             {6, 1, 9},
                                             {5, 6, 4},
                                             {5, 7, 7},
                                             {11, 4, 4},
                                             {10, 4, 7},
                                             {8, 4, 9},
                                             {6, 9, 5},
                                             {6, 8, 8}})
                if (x == px && y == py) h = ph;
            GenSlab slab;
            slab.ztop = uint8_t(GRID_Z - h);
            slab.cull = 0x3F;
            slab.colours.assign(size_t(h), uint8_t(insideGridColour(x, y)));
            level.columns[size_t(x) * GRID_Y + y].push_back(slab);
        }
    GenKvx kvx;
    kvx.levels.push_back(level);
    ASSERT_EQ(genkvx_writeFile(tempDir() + "/grid.kvx", kvx), 0);
    ASSERT_EQ(qloadkvx(SLOT, "grid.kvx"), 0);

    constexpr int XREPEAT = 160, YREPEAT = 150; // 32 map units across a voxel, 600 z units down
    constexpr double HV = XREPEAT / 5.0, ZV = YREPEAT * 4.0;
    constexpr int32_t SX = 300, SY = -200, SZ = 8000; // the pivot: the model's middle, at its bottom
    const InsideGridCase cases[] = {
        {"on a column line", 0, 5.0, 4.37, 6.4, 170, 120},
        {"on a column line, the other way", 0, 5.0, 4.37, 6.4, 1210, 125},
        {"on a row line, on a slab boundary", 0, 5.6, 4.0, 6.0, 700, 130},
        {"on a corner, on a slab boundary", 0, 5.0, 4.0, 7.0, 1800, 115},
        {"on a column line, model turned a quarter", 512, 6.0, 4.25, 6.5, 930, 120},
        {"off the lines, model off the axes", 300, 5.3, 4.8, 5.5, 420, 110},
        {"on a column line, looking along it", 0, 5.0, 4.37, 6.4, 1545, 112},
        {"on a column line, looking along it the other way", 0, 5.0, 4.37, 6.4, 520, 112},
        {"past the middle of its column, looking by the next line", 0, 5.6, 4.0, 6.0, 1580, 115},
        {"beyond the grid's last column, on a row line and a slab boundary", 0, 13.5, 4.0, 5.0, 1010, 112},
        {"beyond the grid's last row", 0, 6.3, 11.0, 6.0, 1530, 112},
    };
    for (const RangeAndAspect viewSet :
         {RangeAndAspect{65536, 65536}, RangeAndAspect{EDITOR_RANGE, EDITOR_ASPECT}})
        for (const InsideGridCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", range " << viewSet.range);
            const double ma = c.modelAngle * M_PI / 1024;
            const double axX = std::cos(ma), axY = std::sin(ma); // the grid's x axis; y a quarter turn on
            const double ox = (c.gx - GRID_X / 2.0) * HV, oy = (c.gy - GRID_Y / 2.0) * HV;
            const int32_t camX = SX + int32_t(std::lround(ox * axX - oy * axY));
            const int32_t camY = SY + int32_t(std::lround(ox * axY + oy * axX));
            const int32_t camZ = SZ + int32_t(std::lround((c.gz - GRID_Z) * ZV));
            if (c.modelAngle % 512 == 0) {
                // Exactly on the lines the case names.
                const double onX = double(camX - SX) * axX + double(camY - SY) * axY;
                const double onY = -double(camX - SX) * axY + double(camY - SY) * axX;
                if (c.gx == std::floor(c.gx)) {
                    ASSERT_NEAR(onX, ox, 1e-9);
                }
                if (c.gy == std::floor(c.gy)) {
                    ASSERT_NEAR(onY, oy, 1e-9);
                }
            }
            setaspect(viewSet.range, viewSet.aspect);
            view(camX, camY, camZ, c.viewAngle, c.horizon);
            classicRenderVoxelSprite(SX, SY, SZ, c.modelAngle, XREPEAT, YREPEAT, SLOT, 0, top.data(),
                                     bottom.data(), 0, 0, VOXEL_NO_FLOOR_LIMIT, VOXEL_NO_CEILING_LIMIT,
                                     int32_t(1 << 20));

            // The camera and the view in grid units.
            const double rx = camX - SX, ry = camY - SY;
            const double g0x = (rx * axX + ry * axY) / HV + GRID_X / 2.0;
            const double g0y = (-rx * axY + ry * axX) / HV + GRID_Y / 2.0;
            const double g0z = (camZ - SZ) / ZV + GRID_Z;
            const double va = c.viewAngle * M_PI / 1024, fx = std::cos(va), fy = std::sin(va);
            const double range = viewSet.range / 65536.0;
            auto depthOf = [&](double gx, double gy) { // forward depth of a grid point, map units
                const double px = (gx - GRID_X / 2.0) * HV, py = (gy - GRID_Y / 2.0) * HV;
                const double mx = SX + px * axX - py * axY - camX, my = SY + px * axY + py * axX - camY;
                return mx * fx + my * fy;
            };
            std::vector<double> nearest(size_t(GRID_X) * GRID_Y);
            std::vector<bool> drawable(size_t(GRID_X) * GRID_Y);
            for (int x = 0; x < GRID_X; x++)
                for (int y = 0; y < GRID_Y; y++) {
                    double lo = INFINITY;
                    for (int k = 0; k < 4; k++)
                        lo = std::min(lo, depthOf(x + (k & 1), y + (k >> 1)));
                    nearest[size_t(x) * GRID_Y + y] = lo;
                    // The near limit: 2100 per view column, in 1/65536 units of range-scaled depth.
                    const double middle = depthOf(x + 0.5, y + 0.5) * range * 65536;
                    drawable[size_t(x) * GRID_Y + y] = lo > 0 && middle > 2100.0 * viewWidth;
                }
            auto cast = [&](int col, int row) {
                const double k = double(col - halfViewWidth) / halfViewWidth * range;
                const double mx = fx - fy * k, my = fy + fx * k; // map units per unit of forward depth
                const double ux = (mx * axX + my * axY) / HV, uy = (-mx * axY + my * axX) / HV;
                const double uz = (row + 1 - viewHorizonRow) * range * 8192.0 / viewXScale / ZV;
                InsideGridRay hit;
                // Walk the plan cells the ray crosses, in order.
                int cx = int(std::floor(g0x)), cy = int(std::floor(g0y));
                const int stepX = ux > 0 ? 1 : -1, stepY = uy > 0 ? 1 : -1;
                auto next = [](double p, double u, int cell, int step) -> double {
                    if (u == 0) return INFINITY;
                    return ((step > 0 ? cell + 1 : cell) - p) / u;
                };
                double t = 0, tx = next(g0x, ux, cx, stepX), ty = next(g0y, uy, cy, stepY);
                for (int steps = 0; steps < 64; steps++) {
                    const double tEnd = std::min(tx, ty);
                    if (cx >= 0 && cx < GRID_X && cy >= 0 && cy < GRID_Y &&
                        drawable[size_t(cx) * GRID_Y + cy]) {
                        const double top = GRID_Z - height[size_t(cx) * GRID_Y + cy];
                        const double zA = g0z + uz * t, zB = g0z + uz * tEnd;
                        if (std::max(zA, zB) >= top && std::min(zA, zB) <= GRID_Z) {
                            hit.colour = insideGridColour(cx, cy);
                            hit.depth = zA < top ? (top - g0z) / uz : zA > GRID_Z ? (GRID_Z - g0z) / uz : t;
                            return hit;
                        }
                    }
                    t = tEnd;
                    if (tx < ty) {
                        cx += stepX;
                        tx = next(g0x, ux, cx, stepX);
                    } else {
                        cy += stepY;
                        ty = next(g0y, uy, cy, stepY);
                    }
                    if ((cx < 0 && stepX < 0) || (cx >= GRID_X && stepX > 0) || (cy < 0 && stepY < 0) ||
                        (cy >= GRID_Y && stepY > 0))
                        break;
                }
                return hit;
            };
            std::vector<InsideGridRay> rays(size_t(VOXEL_W) * VOXEL_H);
            for (int y = 0; y < VOXEL_H; y++)
                for (int x = 0; x < VOXEL_W; x++)
                    rays[size_t(y) * VOXEL_W + x] = cast(x, y);
            // A pixel away from the cast picture's edges shows the column the ray meets first, or one
            // nearer than that hit (a column is drawn as the rectangle around its picture, which a nearer
            // column may spill over); never a farther column, nor nothing where the ray meets one.
            int checked = 0, wrong = 0, columnsSeen = 0;
            std::vector<bool> seen(size_t(GRID_X) * GRID_Y + 1);
            for (int y = 1; y < VOXEL_H - 1; y++)
                for (int x = 1; x < VOXEL_W - 1; x++) {
                    const InsideGridRay& r = rays[size_t(y) * VOXEL_W + x];
                    bool edge = false;
                    for (int d = 0; d < 9 && !edge; d++)
                        edge =
                            rays[size_t(y + d / 3 - 1) * VOXEL_W + size_t(x + d % 3 - 1)].colour != r.colour;
                    if (edge) continue;
                    checked++;
                    const int got = pixel(x, y);
                    if (got == r.colour) {
                        if (!seen[size_t(got)]) columnsSeen++;
                        seen[size_t(got)] = true;
                        continue;
                    }
                    bool nearer = false;
                    if (got >= 1 && got <= GRID_X * GRID_Y) nearer = nearest[size_t(got - 1)] < r.depth;
                    if (!nearer && wrong++ < 3)
                        ADD_FAILURE() << "pixel " << x << "," << y << " shows " << got << ", the ray meets "
                                      << r.colour << " at depth " << r.depth;
                }
            EXPECT_EQ(wrong, 0);
            EXPECT_GT(checked, VOXEL_W * VOXEL_H / 2);
            EXPECT_GT(columnsSeen, 2);
        }
}

} // namespace
