// Parallax skies: a full turn of the camera shows every panel once and in order, the panel index stays
// inside the record's offsets, a tile without a record of its own uses the default sky, the horizon
// fraction keeps the sky at the view's horizon (65536) or at the middle row (0), and a vertical scale
// of 0 is not divided by.
#include "tests/view3d/plane_testutil.h"

#include "engine/art/cache1d.h"
#include "engine/art/palette.h"
#include "engine/art/hightile.h"
#include "engine/art/parallaxsky.h"
#include "engine/art/tiles.h"
#include "engine/view3d/classic_tiles.h"
#include "engine/view3d/classic_state.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/map/mapfile.h"

#include <cmath>
#include <cstring>
#include <set>

using namespace planetest;

namespace {

constexpr int SKY_BASE = 130;       // panel tiles 130..145: solid colours no wall or floor uses here
constexpr int WALL_TILE = 200;      // every wall
constexpr int SKY_FLOOR_TILE = 210; // the floor

class SkyTest : public PlaneTest {
protected:
    // The box room with a sky ceiling of `tile`; walls and floor in colours of their own.
    void loadSkyRoom(int tile) {
        load(genmap_boxRoom());
        for (int w = 0; w < numwalls; w++)
            walls[w].picnum = WALL_TILE;
        sectors[0].ceilingstat = 1;
        sectors[0].ceilingpicnum = int16_t(tile);
        sectors[0].floorpicnum = SKY_FLOOR_TILE;
    }
    // The box room with plain walls and both planes parallaxed with the 48-row sky tile, each with a y
    // panning of its own (40 and 200), under a record with a y offset of 5, a vertical scale of 1.5 and the
    // horizon a quarter of the way from the middle row to the view's horizon row. The record.
    ParallaxSky* loadNonPowerOfTwoSkyRoom() {
        load(genmap_boxRoom());
        for (int w = 0; w < numwalls; w++)
            walls[w].picnum = WALL_TILE;
        sectors[0].ceilingstat = sectors[0].floorstat = 1;
        sectors[0].ceilingpicnum = sectors[0].floorpicnum = ROWS_TILE_NPOT;
        sectors[0].ceilingypanning = 40;
        sectors[0].floorypanning = 200;
        ParallaxSky* sky = parallaxSkyFindOrAdd(ROWS_TILE_NPOT);
        sky->horizfrac = 16384;
        sky->yoffset = 5;
        sky->yscale = 65536 * 3 / 2;
        return sky;
    }
    // The colour at the top of the centre column for camera angles through one full turn.
    std::vector<int> turn(int steps) {
        std::vector<int> seen;
        for (int i = 0; i < steps; i++) {
            draw({0, 0, -2048, int32_t((int64_t(i) << 27) / steps), 100 << 16, 0});
            seen.push_back(pixel(renderview_width() / 2, 0));
        }
        return seen;
    }
};

// The runs of equal values in a cyclic sequence, in order, starting at a change.
std::vector<int> cyclicRuns(const std::vector<int>& seen) {
    size_t start = 0;
    while (start < seen.size() && seen[start] == seen[(start + seen.size() - 1) % seen.size()])
        start++;
    if (start == seen.size()) return {seen.front()};
    std::vector<int> runs;
    for (size_t k = 0; k < seen.size(); k++) {
        const int v = seen[(start + k) % seen.size()];
        if (runs.empty() || runs.back() != v) runs.push_back(v);
    }
    return runs;
}

TEST_F(SkyTest, FullTurnPassesThroughEveryPanelOnceInOrder) {
    openFrame(160, 120);
    loadSkyRoom(SKY_BASE);
    for (int log2 : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(log2);
        ParallaxSky* sky = parallaxSkyFindOrAdd(SKY_BASE);
        sky->lognumtiles = int8_t(log2);
        const int panels = 1 << log2;
        for (int i = 0; i < 16; i++)
            sky->panelOffset[i] = int8_t(i);
        const std::vector<int> runs = cyclicRuns(turn(512));
        ASSERT_EQ(int(runs.size()), panels);
        // Each panel once, each the next one after the last (the angle grows to the right).
        const std::set<int> distinct(runs.begin(), runs.end());
        EXPECT_EQ(int(distinct.size()), panels);
        for (int k = 0; k < panels; k++) {
            const int a = runs[size_t(k)] - SKY_BASE, b = runs[size_t((k + 1) % panels)] - SKY_BASE;
            EXPECT_EQ(b, (a + 1) % panels) << "run " << k;
        }
    }
}

// Across the view the sky turns with the column: at aspect 1.0 the view spans a quarter turn, so
// column x shows what the middle column shows with the camera turned by (x - middle) / middle eighths
// of a turn. Sixteen panels, so that the view holds several of them and their borders (the top row,
// where no wall reaches up to it).
TEST_F(SkyTest, EveryColumnShowsTheMiddleColumnsPanelOfItsOwnAngle) {
    openFrame(160, 120);
    loadSkyRoom(SKY_BASE);
    ParallaxSky* sky = parallaxSkyFindOrAdd(SKY_BASE);
    sky->lognumtiles = 4;
    for (int i = 0; i < 16; i++)
        sky->panelOffset[i] = int8_t(i);
    const int64_t angle = 300 << 16, eighth = int64_t(1) << 24;
    const int middle = 80;
    auto middleAt = [&](double turn) {
        draw(
            {0, 0, -2048, int32_t((angle + int64_t(std::llround(turn * eighth))) & 0x7FFFFFF), 100 << 16, 0});
        return pixel(middle, 0);
    };
    draw({0, 0, -2048, int32_t(angle), 100 << 16, 0});
    std::vector<int> row(160);
    for (int x = 0; x < 160; x++)
        row[size_t(x)] = pixel(x, 0);
    int checked = 0, borders = 0;
    for (int x = 1; x < 159; x++) {
        borders += row[size_t(x)] != row[size_t(x - 1)];
        const bool skyHere = row[size_t(x)] >= SKY_BASE && row[size_t(x)] < SKY_BASE + 16;
        if (x % 7 != 0 || !skyHere || row[size_t(x - 1)] != row[size_t(x)] ||
            row[size_t(x + 1)] != row[size_t(x)])
            continue;
        checked++;
        EXPECT_EQ(row[size_t(x)], middleAt(double(x - middle) / middle)) << "column " << x;
    }
    EXPECT_GE(checked, 8);
    EXPECT_GE(borders, 3);
}

// More panels than the record has offsets, and a negative panel count: the columns show panel tiles of
// the record's 16 offsets only, and a negative count is one panel.
TEST_F(SkyTest, PanelIndexStaysInsideTheOffsets) {
    openFrame(160, 120);
    loadSkyRoom(SKY_BASE);
    ParallaxSky* sky = parallaxSkyFindOrAdd(SKY_BASE);
    for (int i = 0; i < 16; i++)
        sky->panelOffset[i] = int8_t(i);
    for (int log2 : {5, 7, 100}) {
        sky->lognumtiles = int8_t(log2);
        const std::vector<int> seen = turn(256);
        for (int c : seen) {
            EXPECT_GE(c, SKY_BASE) << log2;
            EXPECT_LT(c, SKY_BASE + 16) << log2;
        }
    }
    for (int log2 : {-1, -8, -128}) {
        sky->lognumtiles = int8_t(log2);
        for (int c : turn(64))
            EXPECT_EQ(c, SKY_BASE) << log2;
    }
}

// A sky tile without a record of its own is drawn with record 0.
TEST_F(SkyTest, TileWithoutRecordUsesTheDefaultSky) {
    openFrame(160, 120);
    loadSkyRoom(SKY_BASE + 3);
    ParallaxSky* fallback = parallaxSkyFindOrAdd(-1);
    fallback->lognumtiles = 1;
    fallback->horizfrac = 8192;
    fallback->panelOffset[0] = 0;
    fallback->panelOffset[1] = 5;
    parallaxSkyFindOrAdd(SKY_BASE)->lognumtiles = 3; // another tile's record changes nothing
    const std::vector<int> runs = cyclicRuns(turn(256));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(std::set<int>(runs.begin(), runs.end()), (std::set<int>{SKY_BASE + 3, SKY_BASE + 8}));
}

// The rows of ROWS_TILE are numbered by colour (row r has colour 1 + r, 64 rows); its middle row 32
// (colour 33) is the sky's horizon. With horizfrac 0 it sits on the view's middle row whatever the view's
// horizon; with 65536 the sky moves with the view's horizon row for row.
TEST_F(SkyTest, HorizonFraction) {
    constexpr int kWidth = 160, kHeight = 120;
    openFrame(kWidth, kHeight);
    loadSkyRoom(ROWS_TILE);
    ParallaxSky* sky = parallaxSkyFindOrAdd(ROWS_TILE);
    auto isSky = [](int c) { return c >= 1 && c <= 64; };

    sky->horizfrac = 0;
    std::vector<std::vector<uint8_t>> frames;
    for (int horizon : {240, 280}) {
        frames.push_back(draw({0, 0, -2048, 300 << 16, horizon << 16, 0}));
        const int middle = (viewHeight >> 1) - 1;
        ASSERT_TRUE(isSky(pixel(kWidth / 2, middle))) << horizon;
        EXPECT_EQ(pixel(kWidth / 2, middle), 33) << horizon;
    }
    int compared = 0;
    for (size_t k = 0; k < frames[0].size(); k++)
        if (isSky(frames[0][k]) && isSky(frames[1][k])) {
            compared++;
            ASSERT_EQ(frames[0][k], frames[1][k]) << k;
        }
    EXPECT_GT(compared, kWidth * 10);

    sky->horizfrac = 65536;
    sky->yscale = 65536 * 4; // a quarter of the step, so that the sky covers the whole tile less often
    const std::vector<uint8_t> a = draw({0, 0, -2048, 300 << 16, 130 << 16, 0});
    const int rowA = viewHorizonRow;
    const std::vector<uint8_t> b = draw({0, 0, -2048, 300 << 16, 150 << 16, 0});
    const int rowB = viewHorizonRow;
    const int shift = rowB - rowA;
    ASSERT_GT(shift, 0);
    compared = 0;
    for (int y = 0; y + shift < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            const uint8_t ca = a[size_t(y) * kWidth + x], cb = b[size_t(y + shift) * kWidth + x];
            if (isSky(ca) && isSky(cb)) {
                compared++;
                ASSERT_EQ(ca, cb) << x << "," << y;
            }
        }
    EXPECT_GT(compared, kWidth * 10);

    // Half way (32768): the sky's horizon lies half way between the middle row and the view's horizon
    // row, so it moves by half as many rows as the view's horizon does.
    sky->horizfrac = 32768;
    for (const auto& [from, to] : {std::pair{240, 280}, std::pair{200, 260}}) {
        SCOPED_TRACE(testing::Message() << "horizons " << from << ", " << to);
        const std::vector<uint8_t> c = draw({0, 0, -2048, 300 << 16, from << 16, 0});
        const int skyC = kHeight / 2 + (viewHorizonRow - kHeight / 2) / 2;
        const std::vector<uint8_t> d = draw({0, 0, -2048, 300 << 16, to << 16, 0});
        const int skyD = kHeight / 2 + (viewHorizonRow - kHeight / 2) / 2;
        const int half = skyD - skyC;
        ASSERT_GT(half, 4);
        compared = 0;
        for (int y = 0; y + half < kHeight; y++)
            for (int x = 0; x < kWidth; x++) {
                const uint8_t cc = c[size_t(y) * kWidth + x], cd = d[size_t(y + half) * kWidth + x];
                if (isSky(cc) && isSky(cd)) {
                    compared++;
                    ASSERT_EQ(cc, cd) << x << "," << y;
                }
            }
        EXPECT_GT(compared, kWidth * 10);
    }
}

// A sky whose base tile (16 x 16) has a 32 x 32 replacement copy and whose other panel is a 64 x 64 tile
// without one: each panel is drawn from its own tile, the base panel from the copy (colour 77) and the
// other from the 64 x 64 tile's own pixels (colours 128..155), never the copy stretched to the other
// tile's size, which would read far past the copy's 1 KB block.
TEST_F(SkyTest, EachPanelTakesSizeAndPixelsFromItsOwnTile) {
    constexpr int BASE = 240, COPY_COLOUR = 77;
    openFrame(160, 120);
    loadSkyRoom(BASE);
    ASSERT_EQ(tileSize[BASE].x, 16);
    ASSERT_EQ(tileSize[PATTERN_TILE].x, 64);
    // The base tile's copy, made resident by hand: the renderer finds it through the tile's record.
    hightile_reset();
    ASSERT_EQ(hightile_setReplacement(BASE, 0, "base.png", 0, 0.5f, 1, 1, 0, 0), 0);
    ClassicHightileEntry& copy = classicHightileCache[BASE];
    copy.xshift = copy.yshift = 1;
    copy.lock = HIGHTILE_LOCK_RESIDENT;
    allocateBlock(&blockCache, &copy.pixels, 32 * 32, &copy.lock);
    ASSERT_NE(copy.pixels, nullptr);
    std::memset(copy.pixels, COPY_COLOUR, 32 * 32);
    ASSERT_EQ(classicLoadHightileTile(BASE), &copy);

    ParallaxSky* sky = parallaxSkyFindOrAdd(BASE);
    sky->lognumtiles = 1;
    sky->horizfrac = 65536;
    for (int i = 0; i < 16; i++)
        sky->panelOffset[i] = int8_t(i % 2 ? PATTERN_TILE - BASE : 0);
    std::set<int> colours;
    int copyPixels = 0, patternPixels = 0;
    for (int i = 0; i < 64; i++) {
        const std::vector<uint8_t> frame =
            draw({0, 0, -2048, int32_t((int64_t(i) << 27) / 64), 100 << 16, 0});
        // Row 0: sky, or a wall near the room's corners.
        for (int x = 0; x < 160; x++) {
            const int c = frame[size_t(x)];
            colours.insert(c);
            copyPixels += c == COPY_COLOUR;
            patternPixels += c >= 128 && c < 156;
        }
    }
    for (int c : colours)
        EXPECT_TRUE(c == COPY_COLOUR || (c >= 128 && c < 156) || c == WALL_TILE || c == SKY_FLOOR_TILE)
            << "colour " << c;
    EXPECT_GT(copyPixels, 64 * 160 / 8);
    EXPECT_GT(patternPixels, 64 * 160 / 8);
}

// Panels of different heights: each is placed by its own height, its middle row on the sky's horizon,
// and stepped at the same texel rate. The base panel is 64 rows high (row r has colour 1 + r), the
// other 128.
TEST_F(SkyTest, EachPanelIsCentredByItsOwnHeight) {
    constexpr int kWidth = 160, kHeight = 120;
    openFrame(kWidth, kHeight);
    loadSkyRoom(ROWS_TILE);
    ParallaxSky* sky = parallaxSkyFindOrAdd(ROWS_TILE);
    sky->lognumtiles = 1;
    sky->horizfrac = 0; // the sky's horizon on the view's middle row
    for (int i = 0; i < 16; i++)
        sky->panelOffset[i] = int8_t(i % 2 ? ROWS_TILE_TALL - ROWS_TILE : 0);
    std::set<int> baseAbove, tallAbove;
    for (int i = 0; i < 64; i++) {
        // The view's own horizon low in the window, so its middle rows look above the walls.
        draw({0, 0, -2048, int32_t((int64_t(i) << 27) / 64), 260 << 16, 0});
        const int middle = (viewHeight >> 1) - 1;
        const int atHorizon = pixel(kWidth / 2, middle), above = pixel(kWidth / 2, middle - 8);
        ASSERT_TRUE(atHorizon == 33 || atHorizon == 65) << "turn " << i << " colour " << atHorizon;
        (atHorizon == 33 ? baseAbove : tallAbove).insert(above);
    }
    ASSERT_EQ(baseAbove.size(), 1u);
    ASSERT_EQ(tallAbove.size(), 1u);
    // At a y scale of 1.0 the sky steps (viewRange * viewXScaleInv / 2^16) / 65536 texel rows per
    // screen row (2 in this view).
    const int rowsPerRow = int(((int64_t(viewRange) * viewXScaleInv) >> 16) / 65536);
    ASSERT_GE(rowsPerRow, 1);
    EXPECT_EQ(*baseAbove.begin(), 33 - 8 * rowsPerRow);
    EXPECT_EQ(*tallAbove.begin(), *baseAbove.begin() + 32);
}

// A vertical scale of 0 has no vertical step: every sky pixel shows the horizon's texel row.
TEST_F(SkyTest, ZeroVerticalScaleShowsOneRow) {
    openFrame(160, 120);
    loadSkyRoom(ROWS_TILE);
    parallaxSkyFindOrAdd(ROWS_TILE)->yscale = 0;
    const std::vector<uint8_t> frame = draw({0, 0, -2048, 0, 220 << 16, 0});
    int skyPixels = 0;
    for (uint8_t c : frame)
        if (c != WALL_TILE && c != SKY_FLOOR_TILE) {
            skyPixels++;
            ASSERT_EQ(c, 33);
        }
    EXPECT_GT(skyPixels, 160 * 10);
}

// Two rooms side by side, both under a sky (their ceilings, then their floors): the sky of each is drawn
// with its own sector's shade and palette, so the column where the view passes through the portal between
// them is where the sky's colour changes, and a parallaxed plane that is also sloped is drawn as sky, not
// as a slope. The second room's sky plane is nearer the camera's height than the first's, yet no wall part
// is drawn between two skies (the portal's tile never shows). Across a one-way portal the first room's sky
// goes on over the wall, which is drawn whole. A second room whose plane is no sky has the wall part
// between the planes drawn, and the first room's sky goes on above (below) it. The sky tile's colours (1..64)
// map to one colour per shade row: palette 0 to 100 + shade, palette 3 to 140 + shade. A sky's depth shading
// is the same in every column: parallaxVisibility (512 in a view of 320 columns at aspect 1.0) times the
// column scale (65536) over 2^24, 2 shades, in a sector of visibility 0.
TEST_F(SkyTest, EachSectorsSkyHasItsOwnShadeAndPaletteAcrossAPortal) {
    constexpr int kWidth = 320, kHeight = 200, OTHER_PAL = 3, NO_TABLE_PAL = 9, PORTAL_TILE = 201;
    openFrame(kWidth, kHeight);
    load(genmap_twoRooms());
    maybe_alloc_palookup(OTHER_PAL);
    for (int shade = 0; shade < shadeCount; shade++)
        for (int c = 0; c < 256; c++) {
            const bool sky = c >= 1 && c <= 64;
            palookup[0][shade * 256 + c] = uint8_t(sky ? 100 + shade : c);
            palookup[OTHER_PAL][shade * 256 + c] = uint8_t(sky ? 140 + shade : c);
        }
    parallaxSkyFindOrAdd(ROWS_TILE)->horizfrac = 65536;
    viewVisibility = 4096; // a sloped plane drawn here would change its shade with depth
    int portal = -1;
    for (int w = 0; w < numwalls; w++)
        if (walls[w].x == 0 && walls[walls[w].point2].x == 0 && sectorofwall(w) == 0) portal = w;
    ASSERT_GE(portal, 0);
    for (int isFloor : {0, 1}) {
        // 0 flat, 1 the second sky sloped, 2 the portal one-way, 3 the second plane no sky, 4 the second
        // sky of a palette without a shade table (drawn through palette 0's)
        for (int kind : {0, 1, 2, 3, 4}) {
            SCOPED_TRACE(testing::Message() << (isFloor ? "floor" : "ceiling") << " skies, case " << kind);
            for (int w = 0; w < numwalls; w++) {
                walls[w].picnum = walls[w].overpicnum = WALL_TILE;
                walls[w].cstat = 0;
            }
            walls[portal].picnum = walls[portal].overpicnum = PORTAL_TILE;
            walls[walls[portal].nextwall].picnum = PORTAL_TILE;
            if (kind == 2) walls[portal].cstat = 0x20;
            for (int sec = 0; sec < 2; sec++) {
                sector& sc = sectors[sec];
                sc.ceilingstat = sc.floorstat = 0;
                sc.ceilingheinum = sc.floorheinum = 0;
                sc.ceilingpal = sc.floorpal = 0;
                sc.ceilingshade = sc.floorshade = 0;
                sc.ceilingz = -16384;
                sc.floorz = 0;
                sc.ceilingpicnum = sc.floorpicnum = SKY_FLOOR_TILE;
                (isFloor ? sc.floorstat : sc.ceilingstat) = 1;
                (isFloor ? sc.floorpicnum : sc.ceilingpicnum) = ROWS_TILE;
            }
            (isFloor ? sectors[0].floorshade : sectors[0].ceilingshade) = 4;
            (isFloor ? sectors[1].floorshade : sectors[1].ceilingshade) = 9;
            (isFloor ? sectors[1].floorpal : sectors[1].ceilingpal) = kind == 4 ? NO_TABLE_PAL : OTHER_PAL;
            // The second room's sky plane 4096 nearer the camera: a wall part would be drawn between
            // planes that are not both skies.
            (isFloor ? sectors[1].floorz : sectors[1].ceilingz) += isFloor ? -4096 : 4096;
            if (kind == 1) {
                (isFloor ? sectors[1].floorstat : sectors[1].ceilingstat) = 1 | 2;
                (isFloor ? sectors[1].floorheinum : sectors[1].ceilingheinum) = 3000;
            }
            if (kind == 3) {
                // The second room's plane a plain one, and its other plane a sky (in the first room's
                // shade) instead: only the plane on this side decides whether the portal shows sky.
                (isFloor ? sectors[1].floorstat : sectors[1].ceilingstat) = 0;
                (isFloor ? sectors[1].floorpicnum : sectors[1].ceilingpicnum) = SKY_FLOOR_TILE;
                (isFloor ? sectors[1].ceilingstat : sectors[1].floorstat) = 1;
                (isFloor ? sectors[1].ceilingpicnum : sectors[1].floorpicnum) = ROWS_TILE;
                (isFloor ? sectors[1].ceilingshade : sectors[1].floorshade) = 4;
            }
            // From (-1500, 0) looking along +x, the portal (x = 0, |y| < 1024) spans columns whose ray has
            // |lateral| < 1024 / 1500 of the depth.
            // The second room's own visibility, where its sky shows: 250 scales the sky's depth shading
            // by ((250 + 16) & 255) / 16, to 1 shade.
            sectors[1].visibility = uint8_t(kind < 2 ? 250 : 0);
            draw({-1500, 0, -8192, 0, 100 << 16, 0});
            const int near = 100 + 4 + 2, far = kind == 4 ? 100 + 9 + 2 : kind >= 2 ? near : 140 + 9 + 1;
            for (int x = 0; x < kWidth; x++) {
                const double lateral = std::fabs((x - kWidth / 2.0) / (kWidth / 2.0));
                if (std::fabs(lateral - 1024.0 / 1500) < 0.02) continue; // the portal's edge
                const int want = lateral < 1024.0 / 1500 ? far : near;
                for (int y = 0; y < kHeight; y++) {
                    const int c = pixel(x, y);
                    if (c != WALL_TILE && c != SKY_FLOOR_TILE && c != PORTAL_TILE) {
                        ASSERT_EQ(c, want) << "column " << x << " row " << y;
                    }
                }
            }
            int other = 0, portalPixels = 0;
            for (int y = 0; y < kHeight; y++)
                for (int x = 0; x < kWidth; x++) {
                    const int c = pixel(x, y);
                    ASSERT_TRUE(c == WALL_TILE || c == SKY_FLOOR_TILE || c == far || c == near ||
                                ((kind == 2 || kind == 3) && c == PORTAL_TILE))
                        << "pixel " << x << "," << y << " colour " << c;
                    other += c == far;
                    portalPixels += c == PORTAL_TILE;
                }
            EXPECT_GT(other, 160 * 20);
            if (kind == 3) {
                EXPECT_GT(portalPixels, 300) << "the wall part between sky and plane";
            }
        }
    }
}

// A sky's y panning moves its rows by panning / 256 of the tile's height (a quarter of the 64-row tile
// for 64), on a sky ceiling and a sky floor alike, each by its own plane's panning.
TEST_F(SkyTest, YPanningMovesTheSkysRowsOnCeilingsAndFloors) {
    openFrame(320, 200);
    load(genmap_boxRoom());
    for (int w = 0; w < numwalls; w++)
        walls[w].picnum = WALL_TILE;
    sectors[0].ceilingstat = sectors[0].floorstat = 1;
    sectors[0].ceilingpicnum = sectors[0].floorpicnum = ROWS_TILE;
    parallaxSkyFindOrAdd(ROWS_TILE)->horizfrac = 65536;
    for (int isFloor : {0, 1}) {
        SCOPED_TRACE(isFloor ? "floor" : "ceiling");
        const int y = isFloor ? 195 : 4;
        std::vector<int> seen;
        for (int panning : {0, 64}) {
            (isFloor ? sectors[0].floorypanning : sectors[0].ceilingypanning) = uint8_t(panning);
            (isFloor ? sectors[0].ceilingypanning : sectors[0].floorypanning) = uint8_t(panning ? 160 : 0);
            draw({0, 0, -8192, 300 << 16, 100 << 16, 0});
            const int c = pixel(160, y);
            ASSERT_GE(c, 1);
            ASSERT_LE(c, 64);
            seen.push_back(c - 1);
        }
        EXPECT_EQ((seen[1] - seen[0] + 64) % 64, 16) << seen[0] << " then " << seen[1];
    }
}

// A sky's x panning moves its columns by that many texels (of a 16-column tile here), on a sky ceiling
// and a sky floor alike, each by its own plane's panning; the view turned off the axes.
TEST_F(SkyTest, XPanningMovesTheSkysColumnsOnCeilingsAndFloors) {
    constexpr int COLUMNS_TILE = 220; // 16 x 16, repainted: column c has colour 100 + c
    openFrame(320, 200);
    load(genmap_boxRoom());
    tiles_loadTile(COLUMNS_TILE);
    ASSERT_NE(tilePixels[COLUMNS_TILE], nullptr);
    for (int c = 0; c < 16; c++)
        for (int r = 0; r < 16; r++)
            tilePixels[COLUMNS_TILE][c * 16 + r] = uint8_t(100 + c);
    for (int w = 0; w < numwalls; w++)
        walls[w].picnum = WALL_TILE;
    sectors[0].ceilingstat = sectors[0].floorstat = 1;
    sectors[0].ceilingpicnum = sectors[0].floorpicnum = COLUMNS_TILE;
    parallaxSkyFindOrAdd(COLUMNS_TILE)->horizfrac = 65536;
    for (int isFloor : {0, 1}) {
        SCOPED_TRACE(isFloor ? "floor" : "ceiling");
        const int y = isFloor ? 195 : 4;
        std::vector<int> seen;
        for (int panning : {0, 5}) {
            (isFloor ? sectors[0].floorxpanning : sectors[0].ceilingxpanning) = uint8_t(panning);
            (isFloor ? sectors[0].ceilingxpanning : sectors[0].floorxpanning) = uint8_t(panning ? 11 : 0);
            draw({0, 0, -8192, 300 << 16, 100 << 16, 0});
            const int c = pixel(160, y);
            ASSERT_GE(c, 100);
            ASSERT_LE(c, 115);
            seen.push_back(c - 100);
        }
        EXPECT_EQ((seen[1] - seen[0] + 16) % 16, 5) << seen[0] << " then " << seen[1];
    }
}

// The rows of a sky whose tile is 48 rows high (row r has colour 1 + r), on a ceiling and a floor at
// once, each with a y panning of its own, under a record with a y offset, a vertical scale of 1.5 and the
// horizon a quarter of the way from the middle row to the view's horizon row. Screen row y shows texel row
// centre + panning * 48 / 256 + (y + 1 - horizon) * rate, where the centre is the tile's middle row plus
// the offset and the rate is the column scale over the vertical scale; maps of version 10 (or a tile
// marked as drawn at its true height) repeat it every 48 rows, older maps every 64 (the next power of
// two, the rows past the tile's end read from the next column: colour 1 + r - 48).
TEST_F(SkyTest, RowsOfANonPowerOfTwoSkyFollowOffsetPanningScaleAndHorizon) {
    constexpr int kWidth = 320, kHeight = 200, H = 48;
    openFrame(kWidth, kHeight);
    ParallaxSky* sky = loadNonPowerOfTwoSkyRoom();
    struct Case {
        int version, extraFlags, wrap;
    };
    for (const Case& c : {Case{10, 0, H}, Case{9, 2, H}, Case{9, 0, 64}}) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " flags " << c.extraFlags);
        mapLoadedVersion = c.version;
        tileAnim[ROWS_TILE_NPOT].extraFlags = uint8_t(c.extraFlags);
        for (int horizon : {130, 70}) {
            draw({0, 0, -8192, 700 << 16, horizon << 16, 0});
            const double skyHorizon =
                (kHeight >> 1) + std::floor((viewHorizonRow - (kHeight >> 1)) * sky->horizfrac / 65536.0);
            const double rate = double((int64_t(viewRange) * viewXScaleInv) >> 16) / sky->yscale;
            int counted[2] = {0, 0};
            for (int y = 0; y < kHeight; y++) {
                const bool floorRow = y > viewHorizonRow;
                const int panning = floorRow ? sectors[0].floorypanning : sectors[0].ceilingypanning;
                const double row =
                    H / 2 + sky->yoffset + panning * double(c.wrap) / 256 + (y + 1 - skyHorizon) * rate;
                const double frac = row - std::floor(row);
                if (frac < 0.1 || frac > 0.9) continue;
                const int wrapped = int(std::floor(row)) % c.wrap;
                const int want = 1 + (wrapped + c.wrap) % c.wrap % H;
                for (int x = 0; x < kWidth; x += 3) {
                    const int got = pixel(x, y);
                    if (got == WALL_TILE) continue;
                    counted[floorRow]++;
                    ASSERT_EQ(got, want) << "column " << x << " row " << y << " horizon " << horizon;
                }
            }
            EXPECT_GT(counted[0], 200) << "ceiling";
            EXPECT_GT(counted[1], 200) << "floor";
        }
    }
    tileAnim[ROWS_TILE_NPOT].extraFlags = 0;
}

// The sky's rows at the viewing range and aspect the editor draws with, against a model of the view
// rather than of the drawer: on a view 320 columns wide at range and aspect 1.0 a sky of vertical scale
// 1.0 shows one texel row per screen row, and like the map's heights the rows shrink with the width
// (320 / width) and the aspect and widen with the range: range / aspect. The view's horizon row lies
// (horizon - 100) x width x aspect / (320 x range) rows below the middle row, and the sky's horizon
// horizfrac / 65536 of the way there from the middle. Ceiling and floor skies of a 48-row tile (row r
// colour 1 + r) with y pannings of their own, a y offset and a vertical scale of 1.5, on 16:9 and 4:3
// frames at the editor's values (range 4/3 and 1.0, aspect 1.25) and on the tests' square view.
TEST_F(SkyTest, RowsAtTheEditorsRangeAndAspectFollowTheViewsVerticalScale) {
    constexpr int H = 48;
    struct Case {
        int width, height;
        int32_t range, aspect;
        int horizons[2]; // chosen so the model's horizon row lies well away from a half row
    };
    const Case cases[] = {
        {320, 180, 87381, 81920, {130, 70}},
        {256, 144, 87381, 81920, {125, 76}},
        {320, 240, 65536, 81920, {133, 71}},
        {320, 200, 65536, 65536, {130, 70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << " x " << c.height << " range " << c.range << " aspect " << c.aspect);
        openFrame(c.width, c.height);
        const ParallaxSky* sky = loadNonPowerOfTwoSkyRoom();
        mapLoadedVersion = 10;
        setaspect(c.range, c.aspect);
        const double rowScale = 320.0 / c.width * (double(c.range) / c.aspect);
        for (const int horizon : c.horizons) {
            SCOPED_TRACE(testing::Message() << "horizon " << horizon);
            const double below = (horizon - 100) * double(c.width) * c.aspect / (320.0 * c.range);
            ASSERT_GT(std::fabs(below - std::floor(below) - 0.5), 0.1);
            const int viewHorizon = (c.height >> 1) + int(std::lround(below));
            const double skyHorizon =
                (c.height >> 1) + std::floor((viewHorizon - (c.height >> 1)) * sky->horizfrac / 65536.0);
            draw({0, 0, -8192, 700 << 16, horizon << 16, 0});
            int counted[2] = {0, 0};
            for (int y = 0; y < c.height; y++) {
                const bool floorRow = y > viewHorizon;
                const int panning = floorRow ? sectors[0].floorypanning : sectors[0].ceilingypanning;
                const double row = H / 2 + sky->yoffset + panning * double(H) / 256 +
                                   (y + 1 - skyHorizon) * rowScale * 65536.0 / sky->yscale;
                const double frac = row - std::floor(row);
                if (frac < 0.05 || frac > 0.95) continue;
                const int want = 1 + (int(std::floor(row)) % H + H) % H;
                for (int x = 0; x < c.width; x += 5) {
                    const int got = pixel(x, y);
                    if (got == WALL_TILE) continue;
                    counted[floorRow]++;
                    ASSERT_EQ(got, want) << "column " << x << " row " << y;
                }
            }
            EXPECT_GT(counted[0], 150) << "ceiling";
            EXPECT_GT(counted[1], 150) << "floor";
        }
    }
}

// A panel whose tile has no rows draws nothing in its columns, and a sky whose own tile has no rows
// draws no sky at all, not even its panels that have rows, also where the tile's height would be divided
// by (a map of version 10). A frame marks the sky's tile as drawn.
TEST_F(SkyTest, PanelsOfATileWithoutRowsDrawNothing) {
    openFrame(160, 120);
    loadSkyRoom(ROWS_TILE_NPOT);
    mapLoadedVersion = 10;
    ParallaxSky* sky = parallaxSkyFindOrAdd(ROWS_TILE_NPOT);
    sky->lognumtiles = 1;
    for (int i = 0; i < 16; i++)
        sky->panelOffset[i] = int8_t(i % 2 ? EMPTY_TILE - ROWS_TILE_NPOT : 0);
    // An art file cannot give a tile columns without rows (such a tile reads as 0 x 0), but the size
    // tables can hold one: a panel of 24 columns and no rows draws nothing either.
    tiles_setSize(EMPTY_TILE, 24, 0);
    std::set<int> seen;
    for (int i = 0; i < 16; i++) {
        std::memset(tileDrawnBits, 0, sizeof(tileDrawnBits));
        draw({0, 0, -2048, int32_t((int64_t(i) << 27) / 16 + 12345), 100 << 16, 0});
        seen.insert(pixel(80, 0));
        EXPECT_TRUE(tileDrawnBits[ROWS_TILE_NPOT >> 3] & (1 << (ROWS_TILE_NPOT & 7))) << "turn " << i;
    }
    EXPECT_TRUE(seen.count(PLANE_SENTINEL)) << "the empty panel";
    EXPECT_GT(seen.size(), 1u);
    for (int c : seen)
        EXPECT_TRUE(c == PLANE_SENTINEL || (c >= 1 && c <= 48)) << c;

    // Its other panels are a tile with rows: still no sky, whichever way the camera turns.
    sectors[0].ceilingpicnum = EMPTY_TILE;
    ParallaxSky* empty = parallaxSkyFindOrAdd(EMPTY_TILE);
    empty->lognumtiles = 1;
    for (int i = 0; i < 16; i++)
        empty->panelOffset[i] = int8_t(i % 2 ? ROWS_TILE_NPOT - EMPTY_TILE : 0);
    // An older map first (its tile height is never divided by), then one of version 10.
    for (int version : {9, 10}) {
        mapLoadedVersion = version;
        for (int i = 0; i < 8; i++) {
            draw({0, 0, -2048, int32_t((int64_t(i) << 27) / 8 + 4321), 100 << 16, 0});
            for (int x = 0; x < 160; x++)
                EXPECT_TRUE(pixel(x, 0) == PLANE_SENTINEL || pixel(x, 0) == WALL_TILE)
                    << "version " << version << ", turn " << i << ", column " << x << ": "
                    << int(pixel(x, 0));
        }
    }
}

// Column by column, the sky shows the texel column of its own angle. At viewing range 1.0 column x looks
// (x - middle) / middle eighths of a turn off the camera's angle, and the range widens that in proportion
// (the editor's 16:9 window spans 4/3 of a quarter turn; its 4:3 window the quarter turn, with a y/x
// aspect of 1.25 that leaves the sky's columns alone); a full turn runs through the four
// panels in order, each 2^4 texel columns wide (tiles 24 columns wide count as 16: a panel shows its
// tile's columns from 0, and the x panning moves on into columns 16..23 and round). Ceiling and floor
// are both skies, each with an x panning of its own. The angles put a panel border on the view's last
// column, on its first and on one in between, and one angle is off the borders.
TEST_F(SkyTest, EachColumnShowsTheTexelColumnOfItsOwnAngle) {
    constexpr int kWidth = 160, kHeight = 120, FIRST = 270, PANELS = 4, TW = 24, middle = kWidth / 2;
    openFrame(kWidth, kHeight);
    for (int i = 0; i < PANELS; i++) {
        std::vector<uint8_t> texels(size_t(TW) * 16);
        for (int c = 0; c < TW; c++)
            for (int r = 0; r < 16; r++)
                texels[size_t(c) * 16 + size_t(r)] = uint8_t(1 + TW * i + c);
        tiles_storePixels(FIRST + i, TW * 16, texels.data());
        tiles_setSize(FIRST + i, TW, 16);
    }
    loadSkyRoom(FIRST);
    sectors[0].floorstat = 1;
    sectors[0].floorpicnum = FIRST;
    sectors[0].ceilingxpanning = 5;
    sectors[0].floorxpanning = 19;
    ParallaxSky* sky = parallaxSkyFindOrAdd(FIRST);
    sky->lognumtiles = 2;
    for (int i = 0; i < 16; i++)
        sky->panelOffset[i] = int8_t(i % PANELS);
    // The square aspect of the tests, and the editor's 4:3 and 16:9 windows (range 3/4 of the width over
    // the height, y/x aspect 1.25).
    constexpr int32_t ASPECTS[][2] = {{65536, 65536}, {65536, 81920}, {87381, 81920}};
    int checked = 0, bordersAtTheLastColumn = 0;
    for (const auto& aspect : ASPECTS) {
        SCOPED_TRACE(testing::Message() << "range " << aspect[0] << " y/x aspect " << aspect[1]);
        setaspect(aspect[0], aspect[1]);
        // Angle units (Q16 of 2048 a turn) per column.
        const double turn = 134217728.0, column = turn / 8 / middle * (aspect[0] / 65536.0);
        std::vector<double> angles = {double(300 << 16)};
        for (int border = 0; border < PANELS; border++)
            for (int x : {kWidth - 1, 0, 57}) // the border between columns x - 1 and x
                angles.push_back(border * turn / PANELS - (x - middle - 0.5) * column);
        for (double a : angles) {
            const double angle = std::fmod(a + turn, turn);
            SCOPED_TRACE(testing::Message() << "angle " << angle);
            draw({0, 0, -8192, int32_t(std::llround(angle)), 100 << 16, 0});
            for (int isFloor : {0, 1}) {
                const int y = isFloor ? kHeight - 1 : 0, panning = isFloor ? 19 : 5;
                for (int x = 0; x < kWidth; x++) {
                    const double u =
                        std::fmod(angle + (x - middle) * column + turn, turn) / turn * PANELS * 16;
                    const double frac = u - std::floor(u);
                    if (frac < 0.02 || frac > 0.98) continue;
                    const int texel = int(std::floor(u)), panel = texel / 16;
                    const int want = 1 + TW * panel + (texel + panning) % TW;
                    ASSERT_EQ(pixel(x, y), want) << (isFloor ? "floor" : "ceiling") << " column " << x;
                    checked++;
                    const double before =
                        std::fmod(angle + (x - 1 - middle) * column + turn, turn) / turn * PANELS * 16;
                    if (x == kWidth - 1 && int(std::floor(before)) / 16 != panel) bordersAtTheLastColumn++;
                }
            }
        }
    }
    EXPECT_GT(checked, 3 * 13 * 2 * kWidth * 9 / 10);
    EXPECT_EQ(bordersAtTheLastColumn, 3 * 2 * PANELS);
}

// A sky tile whose replacement copy has 2^xshift times its columns and 2^yshift times its rows (each of
// the tile's texels a block of texels in the copy) shows the tile's own rows, row for row: in a map of
// version 10 (48 rows repeat every 48) and in an older one (every 64), whichever shift is the larger.
// The tile is 16 x 48 with row r in colour 1 + r in every column; ceiling and floor are skies with y
// pannings of their own, a vertical scale of 1.5 and the horizon a quarter of the way to the view's.
TEST_F(SkyTest, ACopyWithMoreColumnsOrRowsShowsTheTilesOwnRows) {
    constexpr int kWidth = 320, kHeight = 200, TILE = ROWS_TILE_NPOT, H = 48;
    openFrame(kWidth, kHeight);
    load(genmap_boxRoom());
    for (int w = 0; w < numwalls; w++)
        walls[w].picnum = WALL_TILE;
    sectors[0].ceilingstat = sectors[0].floorstat = 1;
    sectors[0].ceilingpicnum = sectors[0].floorpicnum = TILE;
    sectors[0].ceilingypanning = 40;
    sectors[0].floorypanning = 200;
    ParallaxSky* sky = parallaxSkyFindOrAdd(TILE);
    sky->horizfrac = 16384;
    sky->yscale = 65536 * 3 / 2;
    hightile_reset();
    ASSERT_EQ(hightile_setReplacement(TILE, 0, "rows.png", 0, 0.5f, 1, 1, 0, 0), 0);
    HightileReplacement* record = hightile_findReplacement(TILE, 0, 1);
    ASSERT_NE(record, nullptr);
    ClassicHightileEntry& copy = classicHightileCache[TILE];
    copy.lock = HIGHTILE_LOCK_RESIDENT;
    // Room for the largest copy and one column more: the oldest maps' rows past the end of the last
    // column read on into the next.
    allocateBlock(&blockCache, &copy.pixels, (64 + 1) * 96, &copy.lock);
    ASSERT_NE(copy.pixels, nullptr);
    struct Shape {
        int xs, ys;
    };
    for (const Shape& shape : {Shape{1, 0}, Shape{0, 1}, Shape{2, 1}})
        for (int version : {10, 9}) {
            SCOPED_TRACE(testing::Message()
                         << "copy shifts " << shape.xs << ", " << shape.ys << ", version " << version);
            mapLoadedVersion = version;
            const int rows = H << shape.ys;
            for (int i = 0; i < ((16 << shape.xs) + 1) * rows; i++)
                copy.pixels[i] = uint8_t(1 + (i % rows >> shape.ys));
            copy.xshift = int16_t(shape.xs);
            copy.yshift = int16_t(shape.ys);
            for (int horizon : {130, 70}) {
                record->flags |= 0x80; // the record set aside: the tile's own texels
                ASSERT_EQ(classicLoadHightileTile(TILE), nullptr);
                const std::vector<uint8_t> own = draw({0, 0, -8192, 700 << 16, horizon << 16, 0});
                record->flags &= uint8_t(~0x80);
                ASSERT_EQ(classicLoadHightileTile(TILE), &copy);
                const std::vector<uint8_t> copied = draw({0, 0, -8192, 700 << 16, horizon << 16, 0});
                int compared = 0;
                for (size_t k = 0; k < own.size(); k++) {
                    if (own[k] == WALL_TILE) continue;
                    ASSERT_EQ(copied[k], own[k]) << "pixel " << k % kWidth << "," << k / kWidth;
                    compared++;
                }
                EXPECT_GT(compared, kWidth * 40);
            }
        }
    hightile_reset();
}

// A wall whose sector number is past the map's count (damaged, or left pointing into the slot of a deleted
// sector) is one-sided to the sky too: the sky goes on over it whatever the slot's old sky bit says.
TEST_F(SkyTest, TheSkyGoesOnOverAWallIntoASlotPastTheSectorCount) {
    openFrame(160, 120);
    load(genmap_twoRooms());
    int portal = -1;
    for (int w = 0; w < numwalls; w++)
        if (walls[w].x == 0 && walls[walls[w].point2].x == 0 && sectorofwall(w) == 0) portal = w;
    ASSERT_GE(portal, 0);
    for (int w = 0; w < numwalls; w++)
        walls[w].picnum = WALL_TILE;
    for (int s = 0; s < 2; s++) {
        sectors[s].ceilingstat = 1;
        sectors[s].ceilingpicnum = ROWS_TILE;
        sectors[s].floorpicnum = SKY_FLOOR_TILE;
    }
    numsectors = 1; // the portal now points one past the last sector
    std::vector<uint8_t> frames[2];
    for (int stale : {0, 1}) {
        sectors[1].ceilingstat = uint16_t(stale);
        frames[stale] = draw({-1500, 130, -8192, 40 << 16, 100 << 16, 0});
    }
    EXPECT_EQ(frames[0], frames[1]);
    int unwritten = 0;
    for (uint8_t c : frames[1])
        unwritten += c == PLANE_SENTINEL;
    EXPECT_EQ(unwritten, 0);
}

} // namespace

// A sky of sixteen panels broken by a portal into a room whose sky tile has no rows (that room draws
// no sky, so the frame keeps what was there): whatever the panel count, and whether or not the far
// room's sky is drawn, the near sky covers the same pixels. The camera angles put panel borders on every
// column, so also on the first column after the portal, where a run of sky starts: that run must not spill
// into the portal's last column.
TEST_F(SkyTest, APanelBorderAtAPortalMovesNoSkyPixel) {
    constexpr int kWidth = 240, kHeight = 150, kSteps = 240;
    openFrame(kWidth, kHeight);
    load(genmap_twoRooms());
    for (int w = 0; w < numwalls; w++)
        walls[w].picnum = walls[w].overpicnum = WALL_TILE;
    ParallaxSky* sky = parallaxSkyFindOrAdd(SKY_BASE);
    for (int i = 0; i < 16; i++)
        sky->panelOffset[i] = int8_t(i);
    sectors[0].ceilingz = -14000;
    sectors[1].ceilingz = -17000;
    sectors[0].floorz = 300;
    sectors[1].floorz = 2500;
    for (int isFloor : {0, 1}) {
        for (int sec = 0; sec < 2; sec++) {
            sector& sc = sectors[sec];
            sc.ceilingstat = sc.floorstat = 0;
            sc.ceilingpicnum = sc.floorpicnum = SKY_FLOOR_TILE;
            (isFloor ? sc.floorstat : sc.ceilingstat) = 1;
            (isFloor ? sc.floorpicnum : sc.ceilingpicnum) = int16_t(sec == 0 ? SKY_BASE : EMPTY_TILE);
        }
        auto skyMask = [&](const PlanePose& pose, int lognumtiles, int farTile) {
            sky->lognumtiles = int8_t(lognumtiles);
            (isFloor ? sectors[1].floorpicnum : sectors[1].ceilingpicnum) = int16_t(farTile);
            draw(pose);
            std::vector<bool> mask(size_t(kWidth * kHeight));
            for (int y = 0; y < kHeight; y++)
                for (int x = 0; x < kWidth; x++)
                    mask[size_t(y * kWidth + x)] = pixel(x, y) >= SKY_BASE && pixel(x, y) < SKY_BASE + 16;
            return mask;
        };
        int skyPixels = 0;
        for (int step = 0; step < kSteps; step++) {
            // Angles within a sixteenth of a turn of +x, in an order that spreads the panel borders.
            const int32_t angle = int32_t(((int64_t(step) * 104729 % (1 << 24)) - (1 << 23)) & 0x7FFFFFF);
            const PlanePose pose{-1700 + 3 * step, 337 - 3 * step, -7000, angle, 100 << 16, 0};
            const std::vector<bool> one = skyMask(pose, 0, EMPTY_TILE),
                                    sixteen = skyMask(pose, 4, EMPTY_TILE);
            // The far room's sky drawn: it takes the pixels that were left empty, and no others.
            const std::vector<bool> farDrawn = skyMask(pose, 4, ROWS_TILE);
            for (int y = 0; y < kHeight; y++)
                for (int x = 0; x < kWidth; x++) {
                    skyPixels += one[size_t(y * kWidth + x)];
                    ASSERT_EQ(sixteen[size_t(y * kWidth + x)], one[size_t(y * kWidth + x)])
                        << (isFloor ? "floor" : "ceiling") << ", step " << step << ", pixel " << x << ","
                        << y;
                    ASSERT_EQ(farDrawn[size_t(y * kWidth + x)], one[size_t(y * kWidth + x)])
                        << (isFloor ? "floor" : "ceiling") << ", far sky drawn, step " << step << ", pixel "
                        << x << "," << y;
                }
        }
        EXPECT_GT(skyPixels, kSteps * 200);
    }
}
