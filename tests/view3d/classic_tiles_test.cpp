// Tile access of the software renderer: animation offsets, tile-number bounds and the 8-bit copies of
// replacement images (made from PNGs that Pillow writes).
#include "tests/view3d/render_testutil.h"

#include "engine/art/colormatch.h"
#include "engine/art/hightile.h"
#include "engine/art/tiles.h"
#include "engine/view3d/classic_tiles.h"
#include "engine/view3d/classic_view.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/image/image.h"
#include "tests/support/testtools.h"

#include <cstdio>

using namespace rendertest;

namespace {

class ClassicTilesTest : public RenderTest {
protected:
    // A PNG of width x height: alpha of pixel (x, y) is (x * 255) / (width - 1), colour white; written
    // by Pillow.
    // An RGBA image whose alpha rises from left to right, or (grey) a grey ramp of one byte per pixel.
    std::string writePng(const std::string& name, int width, int height, bool grey = false) {
        const ToolResult run = runPython(tempDir(), R"(
import sys
from PIL import Image
w, h, grey = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == "1"
row = Image.new("L" if grey else "RGBA", (w, 1))
ramp = [(x * 255) // max(1, w - 1) for x in range(w)]
row.putdata(ramp if grey else [(255, 255, 255, a) for a in ramp])
im = row.resize((w, h), Image.NEAREST)
im.save(sys.argv[1])
)",
                                         shellQuote(name) + " " + std::to_string(width) + " " +
                                             std::to_string(height) + " " + (grey ? "1" : "0"));
        EXPECT_EQ(run.status, 0) << run.output;
        return name;
    }
    void replace(int tile, const std::string& file, float alphacut = 0.5f) {
        hightile_reset();
        ASSERT_EQ(hightile_setReplacement(tile, 0, file.c_str(), 0, alphacut, 1, 1, 0, 0), 0);
    }
};

struct AnimCase {
    int type;
    int frames;
    int speed;
    std::vector<int> offsets; // for frameClock 0, 1, 2, ...
};
const AnimCase kAnims[] = {
    {1, 3, 0, {0, 1, 2, 3, 2, 1, 0, 1}},    {2, 3, 0, {0, 1, 2, 3, 0, 1}}, {3, 3, 0, {0, -1, -2, -3, 0, -1}},
    {2, 3, 2, {0, 0, 0, 0, 1, 1, 1, 1, 2}}, {0, 3, 0, {0, 0, 0}},          {2, 0, 0, {0, 0, 0}},
};

TEST_F(ClassicTilesTest, AnimationOffsets) {
    for (const AnimCase& c : kAnims) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << " frames " << c.frames << " speed " << c.speed);
        tileAnim[10].frames = uint8_t(c.frames);
        tileAnim[10].typeSpeed = uint8_t(c.type << 6 | c.speed);
        for (size_t k = 0; k < c.offsets.size(); k++) {
            frameClock = int32_t(k);
            EXPECT_EQ(tileAnimationOffset(10), c.offsets[k]) << "clock " << k;
        }
    }
    // Speeds take four bits: at speed 9 a forward animation of 3 frames moves every 512 ticks.
    tileAnim[10].frames = 3;
    tileAnim[10].typeSpeed = uint8_t(2 << 6 | 9);
    for (int k = 0; k < 6; k++) {
        frameClock = 512 * k + 511;
        EXPECT_EQ(tileAnimationOffset(10), k % 4) << "clock " << frameClock;
    }
}

TEST_F(ClassicTilesTest, TileNumbersOutOfRangeAreRefused) {
    EXPECT_EQ(tileAnimationOffset(-1), 0);
    EXPECT_EQ(tileAnimationOffset(MAXTILES), 0);
    EXPECT_EQ(classicAnimatedTile(-5), 0); // a negative picnum is not "below 30720"
    EXPECT_EQ(classicAnimatedTile(40000), 0);
    EXPECT_EQ(classicLoadHightileTile(-1), nullptr);
    int32_t shifts = 0;
    EXPECT_EQ(classicGetTilePixels(-1, &shifts), nullptr);
    // Backward animation from tile 1 would reach -1: the unanimated tile is drawn instead.
    tileAnim[1].frames = 3;
    tileAnim[1].typeSpeed = 0xC0;
    frameClock = 2;
    EXPECT_EQ(classicAnimatedTile(1), 1);
    frameClock = 1;
    EXPECT_EQ(classicAnimatedTile(1), 0);
}

struct ImageCase {
    const char* what;
    int width, height; // the image; the tile is 16 x 16
    bool used;
    int xshift, yshift;
};
const ImageCase kImages[] = {
    {"same size", 16, 16, false, 0, 0},
    {"twice as wide, four times as high", 32, 64, true, 1, 2},
    {"one and a half times as wide", 24, 16, false, 0, 0},
    {"twice as high only", 16, 32, true, 0, 1},
    {"smaller", 8, 8, false, 0, 0},
};

TEST_F(ClassicTilesTest, ReplacementImagesMustBePowerOfTwoEnlargements) {
    for (const ImageCase& c : kImages) {
        SCOPED_TRACE(c.what);
        const std::string file =
            writePng(std::string("img") + std::to_string(c.width) + "x" + std::to_string(c.height) + ".png",
                     c.width, c.height);
        replace(20, file);
        classicHightileCache[20] = {};
        int32_t shifts = 0;
        const uint8_t* pixels = classicGetTilePixels(20, &shifts);
        if (c.used) {
            EXPECT_EQ(drawReplacementImage->xshift, c.xshift);
            EXPECT_EQ(drawReplacementImage->yshift, c.yshift);
            EXPECT_EQ(shifts, c.xshift | c.yshift << 16);
            EXPECT_EQ(pixels, drawReplacementImage->pixels);
        } else {
            EXPECT_EQ(drawReplacementImage, nullptr);
            EXPECT_EQ(shifts, 0);
            EXPECT_EQ(pixels, tilePixels[20]);
            EXPECT_EQ(classicHightileCache[20].lock, HIGHTILE_LOCK_FAILED);
        }
    }
    // A file that holds no image: the tile's own pixels, and the image is not tried again.
    ASSERT_EQ(writeFile(tempDir() + "/junk.png", std::string("no picture in here, only words")), 0);
    replace(20, "junk.png");
    classicHightileCache[20] = {};
    int32_t shifts = 0;
    EXPECT_EQ(classicGetTilePixels(20, &shifts), tilePixels[20]);
    EXPECT_EQ(drawReplacementImage, nullptr);
    EXPECT_EQ(shifts, 0);
    EXPECT_EQ(classicHightileCache[20].lock, HIGHTILE_LOCK_FAILED);
}

struct AlphaCase {
    float alphacut;
    int firstKeptColumn; // of a 32-column image whose alpha rises by 255 / 31 per column
};
// Alpha of column x is (x * 255) / 31: alphacut 0 keeps 255 only (column 31), 1 keeps all, 0.5 keeps
// alpha 127 and above (column 16: 131; column 15: 123).
const AlphaCase kAlphas[] = {{0.0f, 31}, {1.0f, 0}, {0.5f, 16}};

TEST_F(ClassicTilesTest, AlphaCutDecidesWhichPixelsStay) {
    const std::string file = writePng("alpha.png", 32, 16);
    for (const AlphaCase& c : kAlphas) {
        SCOPED_TRACE(c.alphacut);
        replace(20, file, c.alphacut);
        classicHightileCache[20] = {};
        ClassicHightileEntry* e = classicLoadHightileTile(20);
        ASSERT_NE(e, nullptr);
        for (int x = 0; x < 32; x++) {
            const uint8_t value = e->pixels[x * 16 + 3];
            if (x < c.firstKeptColumn)
                EXPECT_EQ(value, 255) << "column " << x;
            else
                EXPECT_NE(value, 255) << "column " << x;
        }
    }
}

TEST_F(ClassicTilesTest, ReplacementImagesOffLeaveTheTilesOwnPixels) {
    replace(20, writePng("big.png", 32, 32));
    r_hightile = 0;
    int32_t shifts = 0;
    EXPECT_EQ(classicGetTilePixels(20, &shifts), tilePixels[20]);
    EXPECT_EQ(shifts, 0);
    r_hightile = 1;
    EXPECT_NE(classicGetTilePixels(20, &shifts), tilePixels[20]);
    EXPECT_EQ(shifts, 1 | 1 << 16);
    // An image the tile's own pixels were made from when it was imported (flag 0x80) is not drawn again.
    hightile_reset();
    ASSERT_EQ(hightile_setReplacement(20, 0, "big.png", 0x80, 0.5f, 1, 1, 0, 0), 0);
    classicHightileCache[20] = {};
    shifts = 0;
    EXPECT_EQ(classicGetTilePixels(20, &shifts), tilePixels[20]);
    EXPECT_EQ(shifts, 0);
}

TEST_F(ClassicTilesTest, HugeReplacementImagesAreRefused) {
    // A tile of 2 x 2 and an image of 8192 x 4096 (2^25 pixels, above the cap): the doubling loop ends
    // and nothing is allocated for it.
    tiles_setSize(21, 2, 2);
    replace(21, writePng("huge.png", 8192, 4096));
    EXPECT_EQ(classicLoadHightileTile(21), nullptr);
    EXPECT_EQ(classicHightileCache[21].lock, HIGHTILE_LOCK_FAILED);
    // Wide enough that doubling a 16-bit width would wrap: 1 x 1 tile, 65536 x 1 image.
    // The image itself is one the decoders take (grey: 64 KiB a row, inside the PNG decoder's row
    // limit), so that only the doubling bound refuses it.
    tiles_setSize(22, 1, 1);
    const std::string wide = writePng("wide.png", 65536, 1, true);
    const std::vector<uint8_t> bytes = readFile(tempDir() + "/" + wide);
    int32_t w = 0, h = 0;
    image_getDimensions(bytes.data(), int32_t(bytes.size()), &w, &h);
    ASSERT_EQ(w, 65536);
    ASSERT_EQ(h, 1);
    std::vector<uint8_t> rgba(size_t(65536) * 4);
    ASSERT_EQ(image_decode(bytes.data(), int32_t(bytes.size()), rgba.data(), 65536 * 4, 65536, 1), 0);
    replace(22, wide);
    EXPECT_EQ(classicLoadHightileTile(22), nullptr);
    EXPECT_EQ(classicHightileCache[22].lock, HIGHTILE_LOCK_FAILED);
    // Half as wide needs 15 doublings, the most a tile size allows: that image is taken.
    tiles_setSize(23, 1, 1);
    replace(23, writePng("half.png", 32768, 1, true));
    ClassicHightileEntry* entry = classicLoadHightileTile(23);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->xshift, 15);
    EXPECT_EQ(entry->yshift, 0);
}

} // namespace

namespace {

// A replacement image belongs to the tile of the ART file it was registered for: once a map's own ART
// file has replaced the tile (tileArtFile 200 and up), that image is not drawn for it, and an image
// registered while the map's tile is in place is drawn only while it is.
TEST_F(ClassicTilesTest, AReplacementImageServesOnlyTheArtFileItWasRegisteredFor) {
    const std::string file = writePng("wide.png", 32, 64);
    const uint8_t base = tileArtFile[20];
    for (const auto& [registeredWith, drawnWith, used] :
         {std::tuple{base, base, true}, std::tuple{base, uint8_t(200), false},
          std::tuple{uint8_t(201), uint8_t(201), true}, std::tuple{uint8_t(201), base, false}}) {
        SCOPED_TRACE(testing::Message()
                     << "registered with file " << int(registeredWith) << ", drawn with " << int(drawnWith));
        tileArtFile[20] = registeredWith;
        replace(20, file);
        tileArtFile[20] = drawnWith;
        classicHightileCache[20] = {};
        int32_t shifts = 0;
        const uint8_t* pixels = classicGetTilePixels(20, &shifts);
        EXPECT_EQ(drawReplacementImage != nullptr, used);
        EXPECT_EQ(pixels == tilePixels[20], !used);
    }
    tileArtFile[20] = base;
}

} // namespace

namespace {

// A replacement image that is the tile itself enlarged (twice as wide, four times as high: the scale
// shifts differ on the two axes) holds the tile's colours in its cells, stored column by column, and
// draws exactly the tile's picture on walls, flat and sloped planes in both slope drawers. The tile (16 x 8)
// takes its colours from the palette indices nearest to a set of RGB colours, and the image is made by
// Pillow from those RGB colours.
TEST_F(ClassicTilesTest, AnEnlargedTileAsReplacementDrawsTheTilesPicture) {
    constexpr int tile = 1000, w = 16, h = 8, K = 37;
    uint8_t rgb[K][3], index[K];
    for (int k = 0; k < K; k++) {
        rgb[k][0] = uint8_t((k * 53 + 20) % 256);
        rgb[k][1] = uint8_t((k * 97 + 200) % 256);
        rgb[k][2] = uint8_t((k * 151 + 90) % 256);
        index[k] = uint8_t(getclosestcol(rgb[k][0], rgb[k][1], rgb[k][2], 254, nullptr));
    }
    auto colourOf = [](int u, int v) { return (u * 3 + v * 7 + u * v) % K; };
    std::vector<uint8_t> pixels(size_t(w) * h);
    for (int u = 0; u < w; u++)
        for (int v = 0; v < h; v++)
            pixels[size_t(u) * h + v] = index[colourOf(u, v)];
    tiles_setSize(tile, w, h);
    tiles_makeDummyTile(tile);
    tiles_storePixels(tile, int32_t(pixels.size()), pixels.data());
    // The image, row by row: pixel (x, y) is the colour of texel (x / 2, y / 4).
    constexpr int W = w * 2, H = h * 4;
    std::string hex;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            for (int c = 0; c < 3; c++) {
                char two[3];
                std::snprintf(two, sizeof two, "%02x", rgb[colourOf(x / 2, y / 4)][c]);
                hex += two;
            }
    const ToolResult run =
        runPython(tempDir(), R"(
import sys
from PIL import Image
Image.frombytes("RGB", (int(sys.argv[2]), int(sys.argv[3])), bytes.fromhex(sys.argv[4])).save(sys.argv[1])
)",
                  "enlarged.png " + std::to_string(W) + " " + std::to_string(H) + " " + hex);
    ASSERT_EQ(run.status, 0) << run.output;

    load(genmap_boxRoom());
    openFrame(160, 120);
    for (int k = 0; k < numwalls; k++) {
        walls[k].picnum = tile;
        walls[k].xrepeat = uint8_t(5 + 3 * k);
        walls[k].yrepeat = uint8_t(9 - k);
        walls[k].xpanning = uint8_t(17 * k);
        walls[k].ypanning = uint8_t(40 + 30 * k);
    }
    walls[1].cstat = 8 | 0x100;
    sectors[0].ceilingpicnum = sectors[0].floorpicnum = tile;
    sectors[0].ceilingstat = 2;
    sectors[0].ceilingheinum = 700;
    sectors[0].floorstat = 4 | 0x10;
    sectors[0].floorxpanning = 30;
    sectors[0].ceilingypanning = 100;
    auto frames = [&] {
        std::vector<uint8_t> all;
        for (int fp : {0, 1}) {
            r_fpgrouscan = fp;
            clearFrame();
            renderview_draw(-300, 200, -6000, (300 << 16) + 0x4000, 90 << 16, 0);
            all.insert(all.end(), renderview_frame(), renderview_frame() + 160 * 120);
        }
        r_fpgrouscan = 1;
        return all;
    };
    const std::vector<uint8_t> own = frames();
    replace(tile, "enlarged.png");
    const std::vector<uint8_t> enlarged = frames();
    ClassicHightileEntry* e = classicLoadHightileTile(tile);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->xshift, 1);
    EXPECT_EQ(e->yshift, 2);
    int wrongCells = 0;
    for (int x = 0; x < W; x++)
        for (int y = 0; y < H; y++)
            wrongCells += e->pixels[x * H + y] != index[colourOf(x / 2, y / 4)];
    EXPECT_EQ(wrongCells, 0);
    int differ = 0, distinct = 0;
    std::vector<bool> seen(256);
    for (size_t p = 0; p < own.size(); p++) {
        differ += own[p] != enlarged[p];
        distinct += !seen[own[p]];
        seen[own[p]] = true;
    }
    EXPECT_GT(distinct, 10) << "the view shows too few of the tile's colours";
    EXPECT_EQ(differ, 0);
}

} // namespace
