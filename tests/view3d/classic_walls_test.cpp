// Wall texture columns seen nearly edge-on, compared column for column against a floating-point model
// of the view: which texel column of a wall each screen column shows.
#include "tests/view3d/render_testutil.h"

#include "engine/art/cache1d.h"
#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/files/vfs.h"
#include "engine/view3d/classic_state.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"

#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace rendertest;

namespace {

constexpr int GLANCE_W = 320, GLANCE_H = 120;
constexpr int GLANCE_TILE_POT = 320, GLANCE_TILE_NPOT = 321; // 128 and 120 columns; column c colour 1 + c
constexpr int GLANCE_OTHER = 230;                            // the other walls, ceiling and floor: solid

void storeColumnTiles() {
    for (const auto& [tile, width] : {std::pair{GLANCE_TILE_POT, 128}, std::pair{GLANCE_TILE_NPOT, 120}}) {
        // Rows of a power of two: a column of another height would read on past the tile's last column.
        constexpr int rows = 16;
        std::vector<uint8_t> texels(size_t(width) * rows);
        for (int c = 0; c < width; c++)
            for (int r = 0; r < rows; r++)
                texels[size_t(c) * rows + r] = uint8_t(1 + c);
        tiles_storePixels(tile, int32_t(texels.size()), texels.data());
        tiles_setSize(tile, width, rows);
    }
}

// A long room turned off the axes: its first wall runs 16000 units along `angle` (radians) from
// (-7000, -2500); the room is 3000 units deep on the left of it.
GenMap glanceRoom(double angle) {
    const double ux = std::cos(angle), uy = std::sin(angle), nx = -uy, ny = ux;
    const double x0 = -7000, y0 = -2500, length = 16000, depth = 3000;
    auto at = [&](double along, double across) {
        return GenPoint{int32_t(std::lround(x0 + ux * along + nx * across)),
                        int32_t(std::lround(y0 + uy * along + ny * across))};
    };
    GenMap map;
    genmap_addSector(map, {at(0, 0), at(length, 0), at(length, depth), at(0, depth)}, 0, -16384);
    return map;
}

struct GlanceCase {
    const char* what;
    double along, off; // camera: distance along the first wall from its first point, and off its line
    int turn;          // view angle off the wall's direction (2048 units; positive turns toward the wall)
    bool backward;     // looking from the far end back along the wall
    int tile, xrepeat, xpanning;
    bool xflip;
};

class GlanceTest : public RenderTest {};

// The first wall of the room seen from close beside its line, looking along it forward and backward,
// turned a little toward it and away: its near columns are a few texels wide on screen and its far ones
// hold several texels a column. Every screen column the wall covers shows the texel column of the model:
// each fourth column from the wall's first one (and its last two) shows the texel where the column's ray
// meets the wall (xrepeat x 8 texel columns along the wall, from its first point, moved by the x panning
// and wrapped at the tile's width, reversed with x-flip, and kept inside the wall at its ends); the
// columns between take the texel a quarter, a half or three quarters of the way between the two values
// around them (half way for a single column between two). Columns whose model value lies within a
// twentieth of a texel column of a boundary (and a thousandth of the texel columns the screen column
// spans) are left out; a view at the editor's range and aspect too.
TEST_F(GlanceTest, EachScreenColumnShowsTheModelsTexelColumnNearlyEdgeOn) {
    storeColumnTiles();
    const GlanceCase cases[] = {
        {"forward, 40 off, turned toward", 2000, 40, 12, false, GLANCE_TILE_POT, 200, 0, false},
        {"forward, 90 off, turned away", 1500, 90, -30, false, GLANCE_TILE_POT, 137, 77, false},
        {"forward, 25 off, npot, flipped", 3000, 25, 4, false, GLANCE_TILE_NPOT, 211, 13, true},
        {"backward, 60 off, turned toward", 14500, 60, 20, true, GLANCE_TILE_NPOT, 163, 200, false},
        {"backward, 150 off, flipped", 13800, 150, -25, true, GLANCE_TILE_POT, 99, 5, true},
    };
    for (const double roomAngle : {0.37, 2.2}) {
        load(glanceRoom(roomAngle));
        for (int s = 0; s < numsectors; s++)
            sectors[s].ceilingpicnum = sectors[s].floorpicnum = GLANCE_OTHER;
        for (const RangeAndAspect view :
             {RangeAndAspect{65536, 65536}, RangeAndAspect{EDITOR_RANGE, EDITOR_ASPECT}})
            for (const GlanceCase& c : cases) {
                SCOPED_TRACE(testing::Message()
                             << c.what << ", room angle " << roomAngle << ", range " << view.range);
                for (int w = 0; w < numwalls; w++)
                    walls[w].picnum = GLANCE_OTHER;
                wall& wal = walls[0];
                wal.picnum = int16_t(c.tile);
                wal.xrepeat = uint8_t(c.xrepeat);
                wal.xpanning = uint8_t(c.xpanning);
                wal.cstat = c.xflip ? 0x8 : 0;
                const int width = c.tile == GLANCE_TILE_POT ? 128 : 120;
                const wall& end = walls[wal.point2];
                const double ux = double(end.x) - wal.x, uy = double(end.y) - wal.y;
                const double len = std::hypot(ux, uy);
                ASSERT_NEAR(len, 16000, 2);
                // The room lies on the left of its first wall (turning from its direction toward the second).
                const int32_t cx = int32_t(std::lround(wal.x + ux / len * c.along - uy / len * c.off));
                const int32_t cy = int32_t(std::lround(wal.y + uy / len * c.along + ux / len * c.off));
                const double wallAngle = std::atan2(uy, ux) + (c.backward ? M_PI : 0);
                // The wall lies on the left looking forward (the room on the right), on the right looking
                // backward: a turn toward it lowers the angle forward and raises it backward.
                const int angle =
                    (int(std::lround(wallAngle * 1024 / M_PI)) + (c.backward ? c.turn : -c.turn) + 4096) &
                    2047;

                openFrame(GLANCE_W, GLANCE_H);
                setaspect(view.range, view.aspect);
                clearFrame();
                renderview_draw(cx, cy, -8192, angle << 16, 100 << 16, 0);
                const int row = viewHorizonRow;
                ASSERT_GE(row, 0);
                ASSERT_LT(row, GLANCE_H);
                int first = -1, last = -1;
                for (int x = 0; x < GLANCE_W; x++)
                    if (pixel(x, row) >= 1 && pixel(x, row) <= width) {
                        if (first < 0) first = x;
                        last = x;
                    }
                ASSERT_GE(first, 0) << "the wall is not in view";
                ASSERT_GT(last - first, 40);

                // The model: column x looks along lateral / depth = (x - W/2) / (W/2) in the view's
                // terms, whose depth is the forward distance scaled by the range.
                const double R = c.xrepeat * 8.0;
                // The view's own direction: its cosine and sine in 1/16384, those times the range in
                // 1/65536 (whole numbers, as the view keeps them).
                const double fx = viewCos / 16384.0, fy = viewSin / 16384.0;
                const double fxr = viewCosRange / 16384.0, fyr = viewSinRange / 16384.0;
                const double ax = double(wal.x) - cx, ay = double(wal.y) - cy;
                const double bx = double(end.x) - cx, by = double(end.y) - cy;
                const double l1 = ay * fx - ax * fy, d1 = ax * fxr + ay * fyr;
                const double l2 = by * fx - bx * fy, d2 = bx * fxr + by * fyr;
                const int hw = GLANCE_W / 2;
                auto along = [&](int x) { // texel columns from the wall's first point to the ray's hit
                    const double k = double(x - hw) / hw;
                    return R * (k * d1 - l1) / ((l2 - l1) - k * (d2 - d1));
                };
                std::vector<double> u(GLANCE_W, NAN);
                int e = first;
                u[size_t(e)] = along(e);
                for (; e + 4 <= last; e += 4) {
                    u[size_t(e + 4)] = along(e + 4);
                    for (int j = 1; j < 4; j++)
                        u[size_t(e + j)] = u[size_t(e)] + j * (u[size_t(e + 4)] - u[size_t(e)]) / 4;
                }
                if (e + 2 <= last) {
                    u[size_t(e + 2)] = along(e + 2);
                    u[size_t(e + 1)] = (u[size_t(e)] + u[size_t(e + 2)]) / 2;
                    e += 2;
                }
                if (e < last) u[size_t(e + 1)] = along(e + 1);
                int checked = 0, dense = 0;
                for (int x = first; x <= last; x++) {
                    double v = u[size_t(x)];
                    if (x == first) v = std::max(v, 0.0);
                    if (x == last) v = std::min(v, R - 0.5);
                    // The model's own uncertainty: the view's fixed-point angle and wall ends move a hit by a
                    // small fraction of the texels one column spans, which at a far end is hundreds.
                    double span = 0;
                    if (x > first) span = std::max(span, std::fabs(u[size_t(x)] - u[size_t(x - 1)]));
                    if (x < last) span = std::max(span, std::fabs(u[size_t(x + 1)] - u[size_t(x)]));
                    const double margin = 0.05 + span / 1000;
                    const double frac = v - std::floor(v);
                    if (frac < margin || frac > 1 - margin) continue;
                    int texel = int(std::floor(v));
                    if (c.xflip) texel = int(R) - 1 - texel;
                    const int want = 1 + ((texel + c.xpanning) % width + width) % width;
                    checked++;
                    dense += span > 3;
                    ASSERT_EQ(pixel(x, row), want)
                        << "column " << x << " of " << first << ".." << last << ", model " << u[size_t(x)];
                }
                EXPECT_GT(checked, (last - first) * 3 / 4);
                EXPECT_GT(dense, 3) << "no far columns holding several texels";
            }
    }
}

// A tile whose height is not a power of two, in a map of version 9 or older, is read down each column
// over the next power of two of rows: a column's rows past the tile's height show the start of the next
// column, and the last column's show what lies past the tile. Here the tile cache holds exactly the tile,
// so its last column ends at the end of the cache's memory; the rows past it must read as colour 0 (and,
// under the address sanitizer, must not leave the allocation).
struct ArenaEndCase {
    int width, height;
};

class ArenaEndTest : public OstravelTest, public ::testing::WithParamInterface<ArenaEndCase> {
protected:
    void TearDown() override {
        renderview_closeFrame();
        OstravelTest::TearDown();
    }
};

TEST_P(ArenaEndTest, LastColumnReadsPastTheTileAsColourZero) {
    const ArenaEndCase c = GetParam();
    const int rowsRead = c.height <= 32 ? 32 : 64; // the next power of two
    ASSERT_LT(c.height, rowsRead);
    ASSERT_GT(rowsRead, c.height * 3 / 4) << "rows past the tile too few to see";

    // Column k is colour 1 + k; nothing in the tile is 0 or 255.
    GenArt art;
    GenTile tile;
    tile.width = int16_t(c.width);
    tile.height = int16_t(c.height);
    for (int k = 0; k < c.width; k++)
        tile.pixels.insert(tile.pixels.end(), size_t(c.height), uint8_t(1 + k));
    art.tiles.push_back(tile);
    ASSERT_EQ(genart_writeFile(tempDir() + "/tiles000.art", art), 0);
    ASSERT_EQ(genpal_writeFile(tempDir() + "/palette.dat", genpal_identityShades(32)), 0);
    ASSERT_EQ(renderview_initEngine(), 0);
    ASSERT_EQ(vfs_addSearchDir(tempDir().c_str(), 0), 0);
    const int tileBytes = c.width * c.height;
    ASSERT_EQ(tileBytes % 16, 0);
    ASSERT_EQ(tiles_loadArtFiles("tiles000.art", tileBytes), 0);
    palette_load();
    ASSERT_EQ(blockCache.arenaSize, tileBytes);

    // A tall room turned off the axes; the camera faces the middle of its first wall from 600 units.
    const double angle = 0.41, ux = std::cos(angle), uy = std::sin(angle), nx = -uy, ny = ux;
    auto at = [&](double along, double across) {
        return GenPoint{int32_t(std::lround(-900 + ux * along + nx * across)),
                        int32_t(std::lround(350 + uy * along + ny * across))};
    };
    GenMap map;
    genmap_addSector(map, {at(0, 0), at(4000, 0), at(4000, 4000), at(0, 4000)}, 200000, -200000);
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    ASSERT_LE(mapLoadedVersion, 9);
    for (int w = 0; w < numwalls; w++) {
        walls[w].picnum = 0;
        walls[w].xrepeat = 16;
        walls[w].yrepeat = 12;
    }
    sectors[0].ceilingpicnum = sectors[0].floorpicnum = 0;
    const GenPoint eye = at(2000, 600);
    const int view = int(std::lround(std::atan2(-ny, -nx) * 1024 / M_PI) + 2048) & 2047;

    constexpr int W = 160, H = 120;
    ASSERT_EQ(renderview_openFrame(W, H), 0);
    std::memset(renderview_frame(), 255, size_t(W) * H);
    renderview_draw(eye.x, eye.y, -1000, view << 16, 100 << 16, 0);
    ASSERT_EQ(tilePixels[0], blockCache.arenaBase) << "the tile is not the cache's only block";

    int lastColumns = 0;
    for (int x = 0; x < W; x++) {
        // Every screen column shows one texel column k: colour 1 + k, and 2 + k (or 0 past the last
        // column) where the rows past the tile are read.
        std::set<int> colours;
        for (int y = 0; y < H; y++)
            colours.insert(renderview_frame()[size_t(y) * W + x]);
        const int k = colours.count(0) ? c.width - 1 : *colours.begin() - 1;
        const std::set<int> want{k + 1, k + 1 < c.width ? k + 2 : 0};
        ASSERT_EQ(colours, want) << "column " << x;
        lastColumns += k == c.width - 1;
    }
    EXPECT_GT(lastColumns, 1) << "the tile's last column is not in view";
}

INSTANTIATE_TEST_SUITE_P(NonPowerOfTwoHeights, ArenaEndTest,
                         ::testing::Values(ArenaEndCase{40, 24}, ArenaEndCase{24, 40}),
                         [](const ::testing::TestParamInfo<ArenaEndCase>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

} // namespace
