// The tile-sheet packer: placements checked against bitmaps painted by the test, and the edge cases of
// full sheets, oversized and empty tiles and a full node pool.

#include "engine/prism/prism_tilesheet.h"

#include "engine/art/tiles.h"
#include "engine/platform/baselayer_glinfo.h"
#include "tests/prism/prism_gltest.h"
#include "tests/support/fixture.h"

#include <GL/glext.h>

#include <algorithm>
#include <array>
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

// A square left over as wide as it is high splits across first: after a 32 x 32 tile in the corner of a
// 64 x 64 sheet, the full-height strip beside it takes a 32 x 64 tile.
TEST_F(TilesheetTest, AnEvenLeftOverSplitsAcrossFirst) {
    tilesheet_init(0, 64, 64);
    ASSERT_TRUE(tilesheet_insertRect(0, TilesheetNode{nullptr, nullptr, nullptr, 0, 0, 32, 32, 32, 1}));
    ASSERT_TRUE(tilesheet_insertRect(0, TilesheetNode{nullptr, nullptr, nullptr, 0, 0, 32, 64, 64, 2}));
    TilesheetPlacement p{};
    ASSERT_TRUE(tilesheet_getPlacement(2, &p));
    EXPECT_EQ(p.x, 32);
    EXPECT_EQ(p.y, 0);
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

// The GL set-up on a driver allowing 16384: sheets of 4096, made once; a later set-up keeps the packing
// and the textures that still exist, and writes the transparent block again.
TEST_F(TilesheetTest, SetupMakesCappedSheetsOnce) {
    prismgl::installFakes();
    glInfo.maxTextureSize = 16384;
    tiles_setSize(0, 16, 16);
    prism_setupTileSheets();
    EXPECT_EQ(tilesheetCount, 1);
    EXPECT_EQ(tilesheetSize, 4096);
    EXPECT_FLOAT_EQ(tilesheetInverseSize, 1.0f / 4096);
    EXPECT_FLOAT_EQ(tilesheetHalfTexel, 0.5f / 4096);
    ASSERT_EQ(prismgl::recorder.uploads.size(), 2u);
    const prismgl::Upload& sheet = prismgl::recorder.uploads[0];
    EXPECT_FALSE(sheet.sub);
    EXPECT_EQ(sheet.width, 4096);
    EXPECT_EQ(sheet.height, 4096);
    EXPECT_EQ(sheet.internalFormat, GL_RED);
    const prismgl::Upload& block = prismgl::recorder.uploads[1];
    TilesheetPlacement p{};
    ASSERT_TRUE(tilesheet_getPlacement(0, &p));
    EXPECT_TRUE(block.sub);
    EXPECT_EQ(block.x, p.x);
    EXPECT_EQ(block.y, p.y);
    EXPECT_EQ(block.pixels, (std::vector<uint8_t>{255, 255, 255, 255}));

    prismgl::recorder.uploads.clear();
    glInfo.maxTextureSize = 2048; // a new mode on another driver: the packing stays
    prism_setupTileSheets();
    EXPECT_EQ(tilesheetSize, 4096);
    ASSERT_EQ(prismgl::recorder.uploads.size(), 1u);
    EXPECT_TRUE(prismgl::recorder.uploads[0].sub);
    // A transparent block recorded in a sheet that was never made is not written anywhere.
    prismgl::recorder.uploads.clear();
    tilesheetPlacement[0].sheet = tilesheetCount;
    prism_setupTileSheets();
    EXPECT_TRUE(prismgl::recorder.uploads.empty());
}

// A sheet number outside the 64 sheets takes nothing, and no placement is made for it.
TEST_F(TilesheetTest, SheetsOutsideTheRangeTakeNoRectangle) {
    for (const int sheet : {-1, int(TILESHEET_MAX_SHEETS)}) {
        EXPECT_FALSE(tilesheet_insertRect(sheet, TilesheetNode{nullptr, nullptr, nullptr, 0, 0, 1, 1, 1, 5}))
            << sheet;
        EXPECT_FALSE(tilesheet_getPlacement(5, nullptr)) << sheet;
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

// The packing as first described, written plainly (a growing tree, no shortcut for sizes that already
// failed, unlimited nodes): the packer must place every rectangle exactly where this one does.
struct ReferenceNode {
    int parent, first = -1, second = -1;
    uint32_t x, y, w, h;
    int id = -1;
};
struct ReferencePacker {
    std::vector<ReferenceNode> nodes;
    std::vector<TilesheetPlacement> placement = std::vector<TilesheetPlacement>(TILESHEET_PLACEMENTS);

    int next(int n) {
        for (int p = nodes[n].parent; p >= 0; n = p, p = nodes[n].parent)
            if (nodes[p].first == n && nodes[p].second >= 0) return nodes[p].second;
        return -1;
    }
    bool insert(int sheet, int rootNode, uint32_t w, uint32_t h, int id) {
        for (int n = rootNode; n >= 0;) {
            ReferenceNode& node = nodes[n];
            if (node.w < w || node.h < h) {
                n = next(n);
            } else if (node.id != -1) {
                n = node.first >= 0 ? node.first : next(n);
            } else {
                node.id = id;
                placement[id] = {sheet, int(node.x), int(node.y), int(w), int(h)};
                const uint32_t dw = node.w - w, dh = node.h - h, x = node.x, y = node.y, nw = node.w,
                               nh = node.h;
                ReferenceNode a{n, -1, -1, 0, 0, 0, 0}, b = a;
                if (dw >= dh) {
                    a.x = x + w, a.y = y, a.w = dw, a.h = nh;
                    b.x = x, b.y = y + h, b.w = w, b.h = dh;
                } else {
                    a.x = x, a.y = y + h, a.w = nw, a.h = dh;
                    b.x = x + w, b.y = y, b.w = dw, b.h = h;
                }
                nodes.push_back(a);
                nodes[n].first = int(nodes.size()) - 1;
                nodes.push_back(b);
                nodes[n].second = int(nodes.size()) - 1;
                return true;
            }
        }
        return false;
    }
    // Largest key first (ties: a stable order by the heap the packer uses is not needed when keys are
    // distinct, which the caller ensures); the rejected wait for the next sheet in order.
    void pack(std::vector<std::array<uint32_t, 3>> rects, uint32_t size) {
        std::stable_sort(rects.begin(), rects.end(), [](const auto& a, const auto& b) {
            return std::max(a[0], a[1]) > std::max(b[0], b[1]);
        });
        for (int sheet = 0; sheet < TILESHEET_MAX_SHEETS && !rects.empty(); sheet++) {
            nodes.push_back({-1, -1, -1, 0, 0, size, size});
            const int rootNode = int(nodes.size()) - 1;
            std::vector<std::array<uint32_t, 3>> rejected;
            for (const auto& r : rects)
                if (!insert(sheet, rootNode, r[0], r[1], int(r[2])) && r[0] <= size && r[1] <= size)
                    rejected.push_back(r);
            rects = rejected;
        }
    }
};

TEST_F(TilesheetTest, PlacementsEqualThePlainPacking) {
    // Distinct keys keep the largest-first order free of ties.
    std::vector<int> keys(1200);
    for (int i = 0; i < 1200; i++)
        keys[i] = i + 1;
    std::mt19937 random(7);
    std::shuffle(keys.begin(), keys.end(), random);
    std::vector<std::array<uint32_t, 3>> rects;
    for (int i = 0; i < 1200; i++) {
        const uint32_t key =
            uint32_t(keys[i]) % 3 * 410 + uint32_t(keys[i]) / 3 + 1; // distinct; some too large
        const uint32_t other = 1 + uint32_t(random() % key);
        const bool wide = random() & 1;
        rects.push_back({wide ? key : other, wide ? other : key, uint32_t(i + 1)});
        tilesheet_addRect(i + 1, rects.back()[0], rects.back()[1]);
    }
    for (int sheet = 0; sheet < TILESHEET_MAX_SHEETS; sheet++) {
        tilesheet_init(sheet, 1024, 1024);
        if (tilesheet_pack(sheet)) break;
    }
    ReferencePacker reference;
    reference.pack(rects, 1024);
    for (int i = 1; i <= 1200; i++) {
        TilesheetPlacement p{};
        const bool placed = tilesheet_getPlacement(i, &p);
        ASSERT_EQ(placed, reference.placement[i].width != 0) << i;
        if (!placed) continue;
        EXPECT_EQ(p.sheet, reference.placement[i].sheet) << i;
        EXPECT_EQ(p.x, reference.placement[i].x) << i;
        EXPECT_EQ(p.y, reference.placement[i].y) << i;
    }
}

} // namespace
