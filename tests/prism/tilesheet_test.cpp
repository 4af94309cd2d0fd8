// The tile-sheet packer: placements checked against bitmaps painted by the test, and the edge cases of
// full sheets, oversized and empty tiles and a full node pool.

#include "engine/prism/prism_tilesheet.h"

#include "engine/art/tiles.h"
#include "engine/platform/baselayer_glinfo.h"
#include "tests/support/fixture.h"

#include <random>
#include <vector>

namespace {

class TilesheetTest : public OstravelTest {};

// Paints every placement into per-sheet bitmaps; fails on overlap or on a cell outside the sheet.
void expectNoOverlap(int32_t size) {
    std::vector<std::vector<uint8_t>> sheets(tilesheetCount, std::vector<uint8_t>(size_t(size) * size));
    for (int index = 0; index < TILESHEET_PLACEMENTS; index++) {
        TilesheetPlacement p;
        if (!tilesheet_getPlacement(index, &p)) continue;
        ASSERT_GE(p.sheet, 0);
        ASSERT_LT(p.sheet, tilesheetCount);
        ASSERT_GE(p.x, 0);
        ASSERT_GE(p.y, 0);
        ASSERT_LE(int64_t(p.x) + p.width, size) << index;
        ASSERT_LE(int64_t(p.y) + p.height, size) << index;
        std::vector<uint8_t>& cells = sheets[p.sheet];
        for (int32_t y = p.y; y < p.y + p.height; y++)
            for (int32_t x = p.x; x < p.x + p.width; x++) {
                uint8_t& cell = cells[size_t(y) * size + x];
                ASSERT_EQ(cell, 0) << "placement " << index << " overlaps at " << x << "," << y;
                cell = 1;
            }
    }
}

TEST_F(TilesheetTest, TileAsLargeAsTheSheetFillsItExactly) {
    tilesheet_init(0, 2048, 2048);
    EXPECT_EQ(tilesheet_addRect(1, 2048, 2048), 1);
    EXPECT_TRUE(tilesheet_pack(0));
    TilesheetPlacement p{};
    ASSERT_TRUE(tilesheet_getPlacement(1, &p));
    EXPECT_EQ(p.sheet, 0);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.width, 2048);
    EXPECT_EQ(p.height, 2048);
    // Its children are empty strips: nothing more fits.
    EXPECT_FALSE(tilesheet_insertRect(0, TilesheetNode{nullptr, nullptr, nullptr, 0, 0, 1, 1, 1, 2}));
    EXPECT_FALSE(tilesheet_getPlacement(2, nullptr));
}

TEST_F(TilesheetTest, TransposedRectanglesAndTheTransparentBlockAmongTheLast) {
    // A tile 2 wide and 4 high is a rectangle 4 wide and 2 high; placed first (key 4), it leaves the
    // strip below it for the 2 x 2 block.
    tiles_setSize(0, 2, 4);
    tilesheet_packAllTiles(4);
    EXPECT_EQ(tilesheetCount, 1);
    TilesheetPlacement tile{}, block{};
    ASSERT_TRUE(tilesheet_getPlacement(1, &tile));
    ASSERT_TRUE(tilesheet_getPlacement(0, &block));
    EXPECT_EQ(tile.x, 0);
    EXPECT_EQ(tile.y, 0);
    EXPECT_EQ(tile.width, 4);
    EXPECT_EQ(tile.height, 2);
    EXPECT_EQ(block.x, 0);
    EXPECT_EQ(block.y, 2);
    EXPECT_EQ(block.width, 2);
}

TEST_F(TilesheetTest, ZeroSizedTilesGetNoPlacement) {
    tiles_setSize(3, 0, 16);
    tiles_setSize(4, 16, 0);
    tiles_setSize(5, 8, 8);
    tilesheet_packAllTiles(64);
    EXPECT_FALSE(tilesheet_getPlacement(4, nullptr));
    EXPECT_FALSE(tilesheet_getPlacement(5, nullptr));
    EXPECT_TRUE(tilesheet_getPlacement(6, nullptr));
    EXPECT_FALSE(tilesheet_getPlacement(30721, nullptr));
    EXPECT_FALSE(tilesheet_getPlacement(-1, nullptr));
    EXPECT_EQ(tilesheet_addRect(9, 0, 5), 0);
}

// A rectangle larger than an empty sheet never waits for another sheet: one sheet is made, the rest
// of the tiles are placed and the big one has no placement (its tile gets a texture of its own).
TEST_F(TilesheetTest, TileLargerThanASheetIsDroppedNotCarriedThroughSixtyFourSheets) {
    tiles_setSize(10, 5000, 16);
    tiles_setSize(11, 16, 4097);
    tiles_setSize(12, 100, 100);
    tilesheet_packAllTiles(4096);
    EXPECT_EQ(tilesheetCount, 1);
    EXPECT_EQ(tilesheet_rejectCount(), 0);
    EXPECT_FALSE(tilesheet_getPlacement(11, nullptr));
    EXPECT_FALSE(tilesheet_getPlacement(12, nullptr));
    EXPECT_TRUE(tilesheet_getPlacement(13, nullptr));
    EXPECT_FALSE(tilesheet_pack(64));
}

TEST_F(TilesheetTest, WhatDoesNotFitGoesToTheNextSheetOnly) {
    for (int tile = 0; tile < 5; tile++)
        tiles_setSize(tile, 64, 64);
    tilesheet_packAllTiles(128); // four tiles fill a sheet; the fifth and the block take a second
    EXPECT_EQ(tilesheetCount, 2);
    int onSecond = 0;
    for (int index = 0; index <= 5; index++) {
        TilesheetPlacement p{};
        ASSERT_TRUE(tilesheet_getPlacement(index, &p)) << index;
        onSecond += p.sheet == 1;
    }
    EXPECT_EQ(onSecond, 2);
    expectNoOverlap(128);
}

// The sheet side is the driver's maximum, at most 4096: a 16384 driver would otherwise make one sheet
// of 256 MiB.
TEST_F(TilesheetTest, SheetSideIsCappedAtFourThousand) {
    const struct {
        int32_t driverMax, side;
    } rows[] = {{16384, 4096}, {8192, 4096}, {4096, 4096}, {2048, 2048}, {0, 4096}};
    for (const auto& row : rows) {
        glInfo.maxTextureSize = row.driverMax;
        EXPECT_EQ(tilesheet_sheetSize(), row.side) << row.driverMax;
    }
}

// With the pool full, a split leaves no children: a used node without children is a dead end, and the
// search goes on at the parent's other child.
TEST_F(TilesheetTest, FullPoolLeavesNodesWithoutChildrenAndTheSearchGoesOn) {
    // Pending rectangles hold all but two nodes of the pool.
    for (int i = 0; i < TILESHEET_POOL_TOP - 1; i++)
        tilesheet_addRect(TILESHEET_PLACEMENTS - 1, 1, 1);
    tilesheet_init(0, 10, 10);
    // 6 x 4 at the corner: the strip below (10 x 6) is the first child, the piece right of it (4 x 4)
    // the second; the pool is then full.
    ASSERT_TRUE(tilesheet_insertRect(0, TilesheetNode{nullptr, nullptr, nullptr, 0, 0, 6, 4, 6, 1}));
    ASSERT_TRUE(tilesheet_insertRect(0, TilesheetNode{nullptr, nullptr, nullptr, 0, 0, 10, 6, 10, 2}));
    EXPECT_EQ(tilesheet_addRect(3, 1, 1), TILESHEET_POOL_TOP - 1); // full: ignored
    ASSERT_TRUE(tilesheet_insertRect(0, TilesheetNode{nullptr, nullptr, nullptr, 0, 0, 4, 4, 4, 3}));
    TilesheetPlacement p{};
    ASSERT_TRUE(tilesheet_getPlacement(3, &p));
    EXPECT_EQ(p.x, 6);
    EXPECT_EQ(p.y, 0);
    EXPECT_FALSE(tilesheet_insertRect(0, TilesheetNode{nullptr, nullptr, nullptr, 0, 0, 1, 1, 1, 4}));
}

// 30720 random tiles (squares, odd sizes, strips both ways, a few too large for any sheet): no two
// placements overlap, all lie inside their sheets, and every tile that fits a sheet is placed.
TEST_F(TilesheetTest, RandomTilesPackWithoutOverlapAndEveryFittingTileIsPlaced) {
    const int32_t size = 2048;
    std::mt19937 random(48);
    for (int tile = 0; tile < MAXTILES; tile++) {
        const int kind = int(random() % 100);
        int w, h;
        if (kind < 50) {
            w = 1 + int(random() % 48);
            h = 1 + int(random() % 48);
        } else if (kind < 65) {
            w = 1;
            h = 1 + int(random() % 1024);
        } else if (kind < 80) {
            w = 1 + int(random() % 1024);
            h = 1 + int(random() % 3);
        } else if (kind < 99) {
            w = 2 * int(random() % 60) + 1;
            h = 2 * int(random() % 60) + 1;
        } else {
            w = 1 + int(random() % 300);
            h = 1 + int(random() % 300);
        }
        if (tile % 5000 == 17) w = size + 1 + int(random() % 100); // never fits
        if (tile % 7000 == 3) h = 0;                               // no size
        tiles_setSize(tile, w, h);
    }
    tilesheet_packAllTiles(size);
    EXPECT_EQ(tilesheet_rejectCount(), 0);
    EXPECT_LT(tilesheetCount, TILESHEET_MAX_SHEETS);
    EXPECT_TRUE(tilesheet_getPlacement(0, nullptr));
    for (int tile = 0; tile < MAXTILES; tile++) {
        const bool fits = tileSize[tile].x > 0 && tileSize[tile].y > 0 && tileSize[tile].x <= size &&
                          tileSize[tile].y <= size;
        TilesheetPlacement p{};
        ASSERT_EQ(tilesheet_getPlacement(tile + 1, &p), fits) << tile;
        if (fits) {
            EXPECT_EQ(p.width, tileSize[tile].y);
            EXPECT_EQ(p.height, tileSize[tile].x);
        }
    }
    expectNoOverlap(size);
}

} // namespace
