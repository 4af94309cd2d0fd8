// The tile statements of the DEF language and the single-tile import, with images written by Pillow and
// the nearest colours of a brute-force search in Python as the reference.
#include "tests/art/defs_testutil.h"
#include "tests/support/bounds_testutil.h"

#include "engine/art/colormatch.h"
#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/files/vfs.h"
#include "engine/image/image.h"
#include "tools/gen/gen.h"

#include <sstream>
#include <zlib.h>

namespace {

using TileLines = std::vector<std::string>;

class DefTilesTest : public deftest::DefTest {
protected:
    void loadPalette() {
        ASSERT_EQ(genpal_writeFile(dir + "/palette.dat", genpal_default()), 0);
        palette_load();
        ASSERT_TRUE(paletteLoadFlags & PALETTE_HAS_PALETTE);
    }
    static void giveTile(int tile, int width, int height, uint8_t seed) {
        const GenTile source = genart_patternTile(int16_t(width), int16_t(height), seed);
        tiles_setSize(tile, width, height);
        tiles_storePixels(tile, width * height, source.pixels.data());
    }
    static std::vector<uint8_t> pixelsOf(int tile) {
        std::vector<uint8_t> pixels(size_t(tileSize[tile].x) * size_t(std::max<int>(tileSize[tile].y, 0)));
        if (!pixels.empty()) {
            EXPECT_EQ(tiles_readPixels(tile, int32_t(pixels.size()), pixels.data()), 0);
        }
        return pixels;
    }
    void writeBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(writeFile(dir + "/" + name, bytes), 0);
    }
};

TEST_F(DefTilesTest, DummyTiles) {
    struct Case {
        const char* text;
        int width, height;
        bool dummy;
        const char* problem;
    };
    const Case cases[] = {
        {"dummytile 10 0 5", 0, 0, false, nullptr},
        {"dummytile 10 65536 5", 0, 0, false, nullptr}, // 0 in its low 16 bits
        {"dummytile 10 -1 5", 4, 3, false, nullptr},
        {"dummytile 10 16 16", 16, 16, true, nullptr},
        {"dummytile 10 40000 5", 4, 3, false, "main.def:1: dummytile: invalid tile size"},
        {"dummytilerange 9 10 -3 4", 4, 3, false, nullptr},
        {"dummytilerange 9 10 -65536 4", 4, 3, false, nullptr},
        {"dummytile 10 -65536 4", 0, 0, false, nullptr},
        {"dummytilerange 10 9 0 4", 0, 0, false, "main.def:1: dummytilerange: backwards tile range"},
        {"dummytilerange 9 10 16 16", 16, 16, true, nullptr},
        // Square sizes hide which side is tested: unequal ones, each side past the limit alone.
        {"dummytile 10 5 40000", 4, 3, false, "main.def:1: dummytile: invalid tile size"},
        {"dummytile 10 32767 7", 32767, 7, true, nullptr},
        {"dummytile 10 9 32767", 9, 32767, true, nullptr},
        {"dummytilerange 9 10 3 32768", 4, 3, false, "main.def:1: dummytilerange: invalid tile size"},
        // A side below 1 does nothing, the height as well as the width.
        {"dummytile 10 5 -1", 4, 3, false, nullptr},
        {"dummytilerange 9 10 6 -3", 4, 3, false, nullptr},
        {"dummytilerange 9 10 6 -65536", 4, 3, false, nullptr},
        // A range with a side of 0 undefines, whichever side it is.
        {"dummytilerange 9 10 0 4", 0, 0, false, nullptr},
        {"dummytilerange 9 10 6 0", 0, 0, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        log.clear();
        giveTile(10, 4, 3, 1);
        tileAnim[10] = TileAnim{3, 1, 2, 0x35, 2};
        EXPECT_EQ(load(c.text), 0);
        EXPECT_EQ(tileSize[10].x, c.width);
        EXPECT_EQ(tileSize[10].y, c.height);
        if (c.dummy) {
            EXPECT_EQ(tiles_isDummy(10), 1);
            EXPECT_EQ(tileStoredPixels[10], nullptr); // a size and no pixels
            EXPECT_EQ(memcmp(&tileAnim[10], "\0\0\0\0\0", 5), 0);
        }
        EXPECT_EQ(problems(), c.problem ? TileLines{c.problem} : TileLines{});
    }
}

TEST_F(DefTilesTest, AnimTileRange) {
    struct Case {
        const char* text;
        int tile, other; // the tile that takes the animation, and the range's other end
        bool applied;
        int frames, typeSpeed;
        const char* problem;
    };
    // Before each row both ends hold frames 9, offsets -3 and 4, type 2 speed 5 with both definition
    // flags, and "truenpot": a refused row leaves all of it, an applied one changes only the first tile's
    // frame count, type and speed.
    constexpr TileAnim before{9, -3, 4, 0x30 | 2 << 6 | 5, 0x02};
    const Case cases[] = {
        {"animtilerange 10 14 3 3", 10, 14, true, 4, 3 << 6 | 3 | 0x30, nullptr},
        {"animtilerange 14 10 3 3", 14, 10, true, 4, 3 << 6 | 3 | 0x30, nullptr}, // a backward animation
        {"animtilerange 14 10 3 1", 14, 10, false, 0, 0,
         "main.def:1: animtilerange: value range cannot exceed 255"},
        {"animtilerange 10 300 2 0", 10, 300, false, 0, 0,
         "main.def:1: animtilerange: value range cannot exceed 255"},
        {"animtilerange 10 265 20 2", 10, 265, true, 255, 2 << 6 | 15 | 0x30, nullptr}, // speed clamped to 15
        {"animtilerange 10 12 -4 1", 10, 12, true, 2, 1 << 6 | 0x30, nullptr},
        {"animtilerange 10 12 1 4", 10, 12, false, 0, 0,
         "main.def:1: animtilerange: animation type must be 0, 1, 2 or 3"},
        {"animtilerange 10 12 1 -1", 10, 12, false, 0, 0,
         "main.def:1: animtilerange: animation type must be 0, 1, 2 or 3"},
        {"animtilerange -1 12 1 1", 12, 10, false, 0, 0, "main.def:1: animtilerange: invalid tile number"},
        {"animtilerange 10 30464 1 1", 10, 12, false, 0, 0, "main.def:1: animtilerange: invalid tile number"},
        // The 255-frame limit and one past it, forward and (type 3) backward.
        {"animtilerange 100 355 7 0", 100, 355, true, 255, 7 | 0x30, nullptr},
        {"animtilerange 100 356 7 0", 100, 356, false, 0, 0,
         "main.def:1: animtilerange: value range cannot exceed 255"},
        {"animtilerange 355 100 6 3", 355, 100, true, 255, 3 << 6 | 6 | 0x30, nullptr},
        {"animtilerange 356 100 6 3", 356, 100, false, 0, 0,
         "main.def:1: animtilerange: value range cannot exceed 255"},
        // A backward range of another type is a negative count.
        {"animtilerange 101 100 6 2", 101, 100, false, 0, 0,
         "main.def:1: animtilerange: value range cannot exceed 255"},
        {"animtilerange 100 100 9 1", 100, 100, true, 0, 1 << 6 | 9 | 0x30, nullptr},
        // The last tile, 30463, is valid at either end.
        {"animtilerange 30208 30463 1 2", 30208, 30463, true, 255, 2 << 6 | 1 | 0x30, nullptr},
        {"animtilerange 30463 30208 0 3", 30463, 30208, true, 255, 3 << 6 | 0x30, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        log.clear();
        for (int tile : {c.tile, c.other})
            tileAnim[tile] = before;
        EXPECT_EQ(load(c.text), 0);
        const TileAnim& anim = tileAnim[c.tile];
        EXPECT_EQ(anim.frames, c.applied ? c.frames : before.frames);
        EXPECT_EQ(anim.typeSpeed, c.applied ? c.typeSpeed : before.typeSpeed);
        EXPECT_EQ(anim.xOffset, before.xOffset);
        EXPECT_EQ(anim.yOffset, before.yOffset);
        EXPECT_EQ(anim.extraFlags, before.extraFlags);
        if (c.other != c.tile) {
            EXPECT_EQ(memcmp(&tileAnim[c.other], &before, sizeof before), 0);
        }
        EXPECT_EQ(problems(), c.problem ? TileLines{c.problem} : TileLines{});
    }
}

TEST_F(DefTilesTest, FlagRangesAreClampedToTheArtTiles) {
    EXPECT_EQ(load("texhitscanrange -5 40000\nnofullbrightrange 100 102\nnofullbrightrange 30000 29000"), 0);
    EXPECT_EQ(tileAnim[0].typeSpeed, 0x20);
    EXPECT_EQ(tileAnim[30463].typeSpeed, 0x20);
    EXPECT_EQ(tileAnim[30464].typeSpeed, 0);
    EXPECT_EQ(tileAnim[101].typeSpeed, 0x30);
    EXPECT_EQ(tileAnim[103].typeSpeed, 0x20);
    EXPECT_EQ(tileAnim[29500].typeSpeed, 0x20);
    EXPECT_TRUE(problems().empty());
}

TEST_F(DefTilesTest, AlphaHackSpriteColourAndSetup) {
    EXPECT_EQ(
        load("alphahack 30500 0.5\nalphahack 5 1.0\nalphahack -1 0.5\nalphahack 30720 0.5\n"
             "alphahack 6 1e30\ndummytile 30500 1 1\nalphahackrange 3 1 0.25\nalphahackrange -3 2 0.5\n"
             "spritecol 5 300 -1\nspritecol -1 1 1\nspritecol 30719 3 4\n"
             "setuptile 5 10 20 -3 4\nsetuptilerange 12 11 8 9 1 2\nsetuptile -2 1 1 1 1\nsetuptile 6 10"),
        0);
    EXPECT_EQ(tileAlphaCut[30500], 128); // 127.5 rounds to the even 128
    EXPECT_EQ(tileAlphaCut[5], 255);
    EXPECT_EQ(tileAlphaCut[1], 64);
    EXPECT_EQ(tileAlphaCut[3], 64);
    EXPECT_EQ(tileAlphaCut[0], 0);
    EXPECT_EQ(tileSpriteColor[5].normal, 44);
    EXPECT_EQ(tileSpriteColor[5].blocking, 255);
    EXPECT_EQ(tileSpriteColor[30719].normal, 3);
    EXPECT_EQ(tileSpriteColor[30719].blocking, 4);
    EXPECT_EQ(tileSetup[5].width, 10);
    EXPECT_EQ(tileSetup[5].height, 20);
    EXPECT_EQ(tileSetup[5].xOffset, -3);
    EXPECT_EQ(tileSetup[5].yOffset, 4);
    for (int tile : {11, 12}) {
        EXPECT_EQ(tileSetup[tile].width, 8);
        EXPECT_EQ(tileSetup[tile].height, 9);
        EXPECT_EQ(tileSetup[tile].xOffset, 1);
        EXPECT_EQ(tileSetup[tile].yOffset, 2);
    }
    EXPECT_EQ(tileSetup[6].width, 10); // the values read before the script ended stay
    EXPECT_EQ(tileSetup[6].height, 0);
    EXPECT_EQ(problems(), (TileLines{"main.def:6: dummytile: invalid tile number",
                                     "main.def:7: alphahackrange: backwards tile range",
                                     "main.def:8: alphahackrange: invalid tile range",
                                     "main.def:13: setuptilerange: backwards tile range",
                                     "main.def:14: setuptile: invalid tile number",
                                     "main.def:14: unknown error.", "main.def:14: unknown error.",
                                     "main.def:14: unknown error.", "main.def:14: unknown error."}));
}

TEST_F(DefTilesTest, CopyTile) {
    loadPalette();
    // Palette 1's first shade row turns colour c into 255 - c.
    std::vector<uint8_t> shades(size_t(shadeCount) * 256);
    for (int c = 0; c < 256; ++c)
        shades[c] = uint8_t(255 - c);
    palette_setPalookup(1, shades.data());
    giveTile(20, 4, 2, 9);
    tileAnim[20] = TileAnim{5, -7, 6, 0x10 | 0x40 | 3, 0};
    const std::vector<uint8_t> original = pixelsOf(20);

    EXPECT_EQ(load("copytile 21 { tile 20 xoffset 200 texhitscan }"), 0);
    EXPECT_EQ(tileSize[21].x, 4);
    EXPECT_EQ(tileSize[21].y, 2);
    EXPECT_EQ(pixelsOf(21), original);
    EXPECT_EQ(tileAnim[21].xOffset, 127);
    EXPECT_EQ(tileAnim[21].yOffset, 6);
    EXPECT_EQ(tileAnim[21].typeSpeed, 0x30); // the source's 0x10, the block's 0x20
    EXPECT_EQ(tileAnim[21].frames, 0);

    // Only "pal": the destination's own pixels recoloured; twice recolours twice.
    EXPECT_EQ(load("copytile 20 { pal 1 }"), 0);
    std::vector<uint8_t> inverted = original;
    for (uint8_t& p : inverted)
        p = uint8_t(255 - p);
    EXPECT_EQ(pixelsOf(20), inverted);
    EXPECT_EQ(load("copytile 22 { tile 21 pal 1 pal 1 }"), 0);
    EXPECT_EQ(pixelsOf(22), original);
    EXPECT_TRUE(problems().empty());

    // Palette numbers out of range, negative ones included, and a palette without a table.
    EXPECT_EQ(load("copytile 23 { tile 21 pal 252 pal -1 pal 7 }"), 0);
    EXPECT_EQ(pixelsOf(23), original);
    EXPECT_EQ(problems(), (TileLines{"copytile: palette index out of range (max=251)",
                                     "copytile: palette index out of range (max=251)",
                                     "main.def:1: copytile: palette 7 has no shade table"}));
    log.clear();

    // A source without a size, an empty block, and invalid numbers.
    giveTile(24, 2, 2, 1);
    giveTile(25, 2, 2, 1);
    EXPECT_EQ(load("copytile 24 { tile 26 }\ncopytile 25 { }\ncopytile 30464 { tile 20 }\n"
                   "copytile 27 { tile -20 }\ncopytile 30464 { pal 7 }"),
              0);
    EXPECT_EQ(tileSize[24].x, 0);
    EXPECT_EQ(tileSize[25].x, 0);
    EXPECT_EQ(tileSize[27].x, 0);
    // An invalid tile has no pixels to recolour: its palette is not looked at.
    EXPECT_EQ(problems(), (TileLines{"main.def:3: copytile: invalid tile number",
                                     "main.def:4: copytile: invalid tile number",
                                     "main.def:5: copytile: invalid tile number",
                                     "main.def:5: copytile: invalid tile number"}));
}

// copytile's destination: the source's size and offsets unless the block gives an offset, each offset
// apart from the other; its own frame count, animation type and speed kept, the source's definition flags
// taken in place of its own, the block's added.
TEST_F(DefTilesTest, CopyTileTellsTheFieldsApart) {
    struct Case {
        const char* block;
        int xOffset, yOffset, typeSpeed;
    };
    // Source 70: offsets -9 and 11, type 2, "texhitscan", speed 4. Destination 71 before each row:
    // frames 3, offsets 1 and 2, type 1, "nofullbright", speed 7, "truenpot".
    const Case cases[] = {
        {"tile 70", -9, 11, 0x40 | 0x20 | 7},
        {"tile 70 yoffset -40", -9, -40, 0x40 | 0x20 | 7},
        {"tile 70 xoffset 33", 33, 11, 0x40 | 0x20 | 7},
        {"tile 70 yoff 300 xoff -300", -128, 127, 0x40 | 0x20 | 7},
        {"tile 70 nofullbright", -9, 11, 0x40 | 0x30 | 7},
        {"xoff 5 tile 70 texhitscan", 5, 11, 0x40 | 0x20 | 7},
    };
    constexpr TileAnim source{6, -9, 11, 0x80 | 0x20 | 4, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        giveTile(70, 3, 5, 4);
        tileAnim[70] = source;
        giveTile(71, 2, 2, 8);
        tileAnim[71] = TileAnim{3, 1, 2, 0x40 | 0x10 | 7, 0x02};
        EXPECT_EQ(load("copytile 71 { " + std::string(c.block) + " }"), 0);
        EXPECT_EQ(tileSize[71].x, 3);
        EXPECT_EQ(tileSize[71].y, 5);
        EXPECT_EQ(pixelsOf(71), pixelsOf(70));
        EXPECT_EQ(tileAnim[71].xOffset, c.xOffset);
        EXPECT_EQ(tileAnim[71].yOffset, c.yOffset);
        EXPECT_EQ(tileAnim[71].typeSpeed, c.typeSpeed);
        EXPECT_EQ(tileAnim[71].frames, 3);
        EXPECT_EQ(tileAnim[71].extraFlags, 0x02);
        // The source is left as it was.
        EXPECT_EQ(memcmp(&tileAnim[70], &source, sizeof source), 0);
        EXPECT_TRUE(problems().empty());
    }
}

// tilefromtexture with a one-tile ART file keeps the file's offsets unless the block gives one, each
// apart from the other, and takes the file's animation; with an image an offset not given is 0 and the
// tile's animation stays. The block's flags are added in both.
TEST_F(DefTilesTest, TileFromTextureOffsetsOfArtAndImage) {
    loadPalette();
    GenArt one;
    one.tiles.push_back(genart_patternTile(3, 2, 40, genart_animWord(4, 1, -2, 5, 6)));
    writeBytes("one.art", genart_write(one));
    ASSERT_EQ(runPython(dir, "from PIL import Image\nImage.new('RGB', (3, 4), (90, 20, 200)).save('p.png')\n")
                  .status,
              0);
    struct Case {
        const char* block;
        int xOffset, yOffset, typeSpeed;
        const char* replacement; // the file registered as the tile's replacement texture, if any
    };
    const Case cases[] = {
        {"file one.art", -2, 5, 0x40 | 6, nullptr},
        {"file one.art yoff 9", -2, 9, 0x40 | 6, nullptr},
        {"file one.art xoff -7 texhitscan texture", -7, 5, 0x40 | 0x20 | 6, "one.art"},
        {"file p.png yoffset 9", 0, 9, 0x80 | 2, nullptr},
        {"file p.png xoffset -7 nofullbright texture", -7, 0, 0x80 | 0x10 | 2, "p.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        giveTile(80, 4, 4, 1);
        tileAnim[80] = TileAnim{1, 30, -30, 0x80 | 2, 0};
        hightile_clearReplacement(80, 0);
        EXPECT_EQ(load("tilefromtexture 80 { " + std::string(c.block) + " }"), 0);
        EXPECT_TRUE(problems().empty());
        EXPECT_EQ(tileAnim[80].xOffset, c.xOffset);
        EXPECT_EQ(tileAnim[80].yOffset, c.yOffset);
        EXPECT_EQ(tileAnim[80].typeSpeed, c.typeSpeed);
        const HightileReplacement* replacement = hightile_findReplacement(80, 0, 1);
        if (c.replacement) {
            ASSERT_NE(replacement, nullptr);
            EXPECT_STREQ(replacement->fileName, c.replacement);
        } else {
            EXPECT_EQ(replacement, nullptr);
        }
    }
    // dummytilefrompic clears all five animation bytes after an import, the ART file's own included, and
    // registers nothing.
    for (const char* file : {"one.art", "p.png"}) {
        SCOPED_TRACE(file);
        giveTile(81, 4, 4, 1);
        tileAnim[81] = TileAnim{1, 30, -30, 0x80 | 0x30 | 2, 0x02};
        EXPECT_EQ(load("dummytilefrompic 81 " + std::string(file)), 0);
        EXPECT_TRUE(problems().empty());
        EXPECT_EQ(tileSize[81].x, 3);
        EXPECT_EQ(memcmp(&tileAnim[81], "\0\0\0\0\0", 5), 0);
        EXPECT_EQ(hightile_findReplacement(81, 0, 1), nullptr);
    }
}

// undefinetilerange undefines its first and its last tile and every one between, and nothing beside.
TEST_F(DefTilesTest, UndefineTileRangeTakesBothEnds) {
    for (int tile = 40; tile <= 46; ++tile)
        giveTile(tile, 3 + tile % 4, 5 + tile % 3, uint8_t(tile));
    EXPECT_EQ(load("undefinetilerange 41 44\nundefinetile 46"), 0);
    for (int tile = 40; tile <= 46; ++tile) {
        const bool gone = (tile >= 41 && tile <= 44) || tile == 46;
        EXPECT_EQ(tileSize[tile].x, gone ? 0 : 3 + tile % 4) << tile;
        EXPECT_EQ(tileSize[tile].y, gone ? 0 : 5 + tile % 3) << tile;
    }
}

TEST_F(DefTilesTest, TileFromTextureWithoutAFile) {
    giveTile(30, 32, 32, 3);
    const std::vector<uint8_t> before = pixelsOf(30);
    const uint32_t crc = tiles_pixelCrc32(30);
    EXPECT_EQ(load("tilefromtexture 30 { file \"none.png\" ifmatch { size 64 64 } }"), 0);
    EXPECT_TRUE(log.entries().size() <= 1); // "Loading main.def" only: nothing about the tile
    EXPECT_TRUE(problems().empty());
    EXPECT_EQ(pixelsOf(30), before);

    const std::string text =
        "tilefromtexture 30 { xoff 300 texhitscan ifcrc " + std::to_string(int32_t(crc)) +
        " }\ntilefromtexture 30 { truenpot }\ntilefromtexture 30 { yoffset -5 ifcrc 1 }\n"
        "tilefromtexture 30464 { xoff 1 }\ntilefromtexture 30 { ifmatch { size 32 32 crc32 " +
        std::to_string(int32_t(crc)) + " } nofullbright }";
    EXPECT_EQ(load(text), 0);
    EXPECT_EQ(tileAnim[30].xOffset, 127);
    EXPECT_EQ(tileAnim[30].yOffset, 0);
    EXPECT_EQ(tileAnim[30].typeSpeed, 0x30);
    EXPECT_EQ(tileAnim[30].extraFlags, 0x02);
    EXPECT_EQ(problems(), (TileLines{"main.def:2: tilefromtexture: filename missing",
                                     "main.def:4: tilefromtexture: missing or invalid tile number"}));
    // Both offsets under their long names, unequal, each to its own field.
    giveTile(31, 21, 13, 4);
    log.clear();
    EXPECT_EQ(load("tilefromtexture 31 { xoffset 7 yoffset -9 }"), 0);
    EXPECT_EQ(tileAnim[31].xOffset, 7);
    EXPECT_EQ(tileAnim[31].yOffset, -9);
    EXPECT_TRUE(problems().empty());
}

// Writes pic.png (13 x 7 RGBA, alphas around the cuts) with Pillow, then prints for each alpha cut given
// the tile bytes a brute-force nearest-colour search over palette.dat's colours 0..254 gives, column by
// column.
const char* pythonNearest = R"PY(
import sys
from PIL import Image
raw = open('palette.dat', 'rb').read()[:768]
pal = [(raw[3 * i] * 4, raw[3 * i + 1] * 4, raw[3 * i + 2] * 4) for i in range(256)]
W, H = 13, 7
img = Image.new('RGBA', (W, H))
alphas = [255, 254, 0, 128, 127, 200, 1]
for y in range(H):
    for x in range(W):
        img.putpixel((x, y), ((x * 37 + y * 11) % 256, (x * 5 + y * 71) % 256, (x * x * 3 + y * 29) % 256,
                              alphas[(x + 2 * y) % len(alphas)]))
img.save('pic.png')
img = Image.open('pic.png').convert('RGBA')
def nearest(r, g, b):
    return min(range(255), key=lambda i: (30 * (r - pal[i][0]) ** 2 + 59 * (g - pal[i][1]) ** 2 +
                                          11 * (b - pal[i][2]) ** 2, i))
for cut in map(int, sys.argv[1:]):
    out = []
    for x in range(W):
        for y in range(H):
            r, g, b, a = img.getpixel((x, y))
            out.append(255 if a < cut else nearest(r, g, b))
    print(' '.join(map(str, out)))
)PY";

TEST_F(DefTilesTest, TileFromTextureMatchesABruteForceSearch) {
    loadPalette();
    const ToolResult run = runPython(dir, pythonNearest, "255 128 0");
    ASSERT_EQ(run.status, 0) << run.output;
    std::istringstream lines(run.output);
    std::vector<std::vector<uint8_t>> expected;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream values(line);
        std::vector<uint8_t> bytes;
        for (int v; values >> v;)
            bytes.push_back(uint8_t(v));
        expected.push_back(bytes);
    }
    ASSERT_EQ(expected.size(), 3u);
    ASSERT_EQ(expected[0].size(), 13u * 7u);

    // Offsets the tiles had from their ART file: an image replaces them with 0 unless the block gives them.
    for (int tile = 50; tile <= 52; ++tile) {
        tileAnim[tile].xOffset = -7;
        tileAnim[tile].yOffset = 12;
    }
    EXPECT_EQ(load("tilefromtexture 50 { file \"pic.png\" }\ntilefromtexture 51 { file pic.png alphacut 128 "
                   "xoff 3 texture }\ntilefromtexture 52 { name pic.png alphacut -9 nofullbright }"),
              0);
    EXPECT_TRUE(problems().empty());
    for (int i = 0; i < 3; ++i) {
        const int tile = 50 + i;
        SCOPED_TRACE(tile);
        EXPECT_EQ(tileSize[tile].x, 13);
        EXPECT_EQ(tileSize[tile].y, 7);
        EXPECT_EQ(pixelsOf(tile), expected[size_t(i)]);
    }
    EXPECT_EQ(tileAnim[50].xOffset, 0);
    EXPECT_EQ(tileAnim[50].yOffset, 0);
    EXPECT_EQ(tileAnim[51].xOffset, 3);
    EXPECT_EQ(tileAnim[51].yOffset, 0);
    EXPECT_EQ(tileAnim[52].typeSpeed, 0x10);
    // "texture" registers the image as the tile's replacement, with the alpha cut as a fraction.
    const HightileReplacement* replacement = hightile_findReplacement(51, 0, 1);
    ASSERT_NE(replacement, nullptr);
    EXPECT_STREQ(replacement->fileName, "pic.png");
    EXPECT_FLOAT_EQ(replacement->alphacut, 127.0f / 255.0f);
    EXPECT_EQ(hightile_findReplacement(50, 0, 1), nullptr);
}

// A PNG signature and IHDR chunk declaring the size, with no image data after it.
std::vector<uint8_t> pngHeader(uint32_t width, uint32_t height) {
    std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                  0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(uint8_t(v >> shift));
    for (uint8_t b : {8, 6, 0, 0, 0})
        bytes.push_back(b);
    const uint32_t crc = uint32_t(crc32(0, bytes.data() + 12, 17));
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(uint8_t(crc >> shift));
    return bytes;
}

TEST_F(DefTilesTest, SingleTileImport) {
    loadPalette();
    GenArt one;
    one.firstTile = 9;
    one.tiles.push_back(genart_patternTile(3, 2, 40, genart_animWord(4, 1, -2, 5, 6)));
    const std::vector<uint8_t> oneBytes = genart_write(one);
    writeBytes("one.art", oneBytes);
    writeBytes("short.art", std::vector<uint8_t>(oneBytes.begin(), oneBytes.end() - 1));
    std::vector<uint8_t> wide = oneBytes;
    gen_patch16(wide, 16, 40000);
    writeBytes("wide.art", wide);
    std::vector<uint8_t> badVersion = oneBytes;
    gen_patch32(badVersion, 0, 2);
    writeBytes("version.art", badVersion);
    GenArt empty = one;
    empty.tiles[0] = GenTile{0, 4, 0, {}};
    std::vector<uint8_t> emptyBytes = genart_write(empty);
    emptyBytes.push_back(0); // one byte past the header: a single-tile file is at least 25 bytes
    writeBytes("empty.art", emptyBytes);
    GenArt two;
    two.firstTile = 5;
    two.tiles = {genart_patternTile(2, 2), genart_patternTile(2, 2)};
    writeBytes("two.art", genart_write(two));
    writeBytes("text.bin", std::vector<uint8_t>(24, 'x'));
    writeBytes("huge.png", pngHeader(40000, 1));
    writeBytes("tall.png", pngHeader(1, 32768));

    struct Case {
        const char* file;
        int result;
        const char* problem;
    };
    const Case cases[] = {
        {"absent.png", IMPORT_NO_FILE, "File absent.png not found"},
        {"text.bin", IMPORT_TOO_SHORT, nullptr},
        {"two.art", IMPORT_MANY_TILES, nullptr},
        {"version.art", IMPORT_BAD_ART, "Unable to load art: bad version."},
        {"wide.art", IMPORT_BAD_ART,
         "Unable to load art: tile size 40000x2 exceeds 32767: data likely corrupt."},
        {"huge.png", IMPORT_BAD_SIZE, "huge.png: image of 40000x1 pixels is too large for a tile"},
        {"tall.png", IMPORT_BAD_SIZE, "tall.png: image of 1x32768 pixels is too large for a tile"},
        {"empty.art", IMPORT_ART_EMPTY, nullptr},
        {"short.art", IMPORT_ART_SHORT, nullptr},
        {"one.art", IMPORT_ART, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        log.clear();
        giveTile(60, 5, 5, 2);
        EXPECT_EQ(tiles_importFromFile(c.file, 60, 255, false), c.result);
        EXPECT_EQ(problems(), c.problem ? TileLines{c.problem} : TileLines{});
        if (c.result < 0) {
            EXPECT_EQ(tileSize[60].x, 5); // left as it was
            EXPECT_EQ(tileSize[60].y, 5);
        }
    }
    // The last case: a 3 x 2 tile with the file's pixels and animation.
    EXPECT_EQ(tileSize[60].x, 3);
    EXPECT_EQ(tileSize[60].y, 2);
    EXPECT_EQ(pixelsOf(60), one.tiles[0].pixels);
    EXPECT_EQ(tileAnim[60].frames, 4);
    EXPECT_EQ(tileAnim[60].xOffset, -2);
    EXPECT_EQ(tileAnim[60].yOffset, 5);
    giveTile(61, 5, 5, 2);
    EXPECT_EQ(tiles_importFromFile("empty.art", 61, 255, false), IMPORT_ART_EMPTY);
    EXPECT_EQ(tileSize[61].x, 0);
    EXPECT_EQ(tiles_importFromFile("short.art", 61, 255, false), IMPORT_ART_SHORT);
    EXPECT_EQ(tileSize[61].x, 3);
    EXPECT_EQ(tiles_isDummy(61), 1);
    EXPECT_EQ(tileStoredPixels[61], nullptr);

    // Without a palette an image cannot be matched.
    ASSERT_EQ(runPython(dir, "from PIL import Image\nImage.new('RGB', (2, 2), (9, 9, 9)).save('small.png')\n")
                  .status,
              0);
    paletteLoadFlags = 0;
    EXPECT_EQ(tiles_importFromFile("small.png", 60, 255, false), IMPORT_NO_PALETTE);
    EXPECT_EQ(tileSize[60].x, 3);
}

// A grey PNG of width x height zero pixels at the bit depth given (1 or 8), compressed by zlib: a
// 1-bit 16384 x 16384 one is 33 KB.
std::vector<uint8_t> greyPng(uint32_t width, uint32_t height, int depth) {
    std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(uint8_t(data.size() >> shift));
        const size_t start = bytes.size();
        bytes.insert(bytes.end(), type, type + 4);
        bytes.insert(bytes.end(), data.begin(), data.end());
        const uint32_t crc = uint32_t(crc32(0, bytes.data() + start, uInt(bytes.size() - start)));
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(uint8_t(crc >> shift));
    };
    std::vector<uint8_t> header;
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(uint8_t(v >> shift));
    for (int b : {depth, 0, 0, 0, 0})
        header.push_back(uint8_t(b));
    chunk("IHDR", header);
    const std::vector<uint8_t> raw(size_t(height) * (1 + (size_t(width) * size_t(depth) + 7) / 8), 0);
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    EXPECT_EQ(compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9), Z_OK);
    packed.resize(packedSize);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return bytes;
}

// With a 64 KiB tile cache, an image or ART tile of 256 x 256 pixels is imported and one pixel row or
// column more is refused from the file's header, the tile left as it was.
TEST_F(DefTilesTest, ImportsLargerThanTheTileCacheAreRefused) {
    loadPalette();
    ASSERT_EQ(tiles_loadArtFiles("tiles000.art", 64 * 1024), 0);
    ASSERT_EQ(tiles_cacheCapacity(), 65536);
    writeBytes("edge.png", greyPng(256, 256, 8));
    writeBytes("wide.png", greyPng(257, 256, 8));
    GenArt art;
    art.tiles = {genart_patternTile(256, 256, 3)};
    writeBytes("edge.art", genart_write(art));
    art.tiles = {genart_patternTile(256, 257, 3)};
    writeBytes("tall.art", genart_write(art));
    struct Case {
        const char* file;
        int result;
        const char* problem;
    };
    const Case cases[] = {
        {"wide.png", IMPORT_BAD_SIZE,
         "wide.png: image of 257x256 pixels is larger than the tile cache (65536 bytes); it is not "
         "imported."},
        {"tall.art", IMPORT_BAD_SIZE,
         "tall.art: tile of 256x257 pixels is larger than the tile cache (65536 bytes); it is not imported."},
        {"edge.png", IMPORT_IMAGE, nullptr},
        {"edge.art", IMPORT_ART, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        log.clear();
        giveTile(60, 5, 5, 2);
        tileAnim[60] = TileAnim{1, 2, 3, 4, 0};
        EXPECT_EQ(tiles_importFromFile(c.file, 60, 255, false), c.result);
        EXPECT_EQ(problems(), c.problem ? TileLines{c.problem} : TileLines{});
        const int expectedSide = c.result < 0 ? 5 : 256;
        EXPECT_EQ(tileSize[60].x, expectedSide);
        EXPECT_EQ(tileSize[60].y, expectedSide);
        if (c.result < 0) {
            EXPECT_EQ(tileAnim[60].xOffset, 2);
        }
    }
    EXPECT_EQ(pixelsOf(60), genart_patternTile(256, 256, 3).pixels);
    EXPECT_TRUE(tiles_loadTile(60)) << "an imported tile fits the cache";
}

// Files longer than the head the import looks at first: an ART tile read past its head, the same cut
// short (a dummy tile), and PNGs with 300 KiB of text after and before their header chunk.
TEST_F(DefTilesTest, ImportsOfFilesLongerThanTheirHead) {
    loadPalette();
    GenArt art;
    art.tiles = {genart_patternTile(600, 600, 4)};
    const std::vector<uint8_t> artBytes = genart_write(art);
    ASSERT_GT(artBytes.size(), size_t(IMAGE_HEADER_BYTES));
    writeBytes("big.art", artBytes);
    writeBytes("cut.art", std::vector<uint8_t>(artBytes.begin(), artBytes.end() - 1));
    const std::vector<uint8_t> png = greyPng(30, 20, 8);
    std::vector<uint8_t> text = {0, 0x04, 0xB0, 0, 't', 'E', 'X', 't'};
    text.resize(text.size() + (300 << 10) + 4, 'x');
    std::vector<uint8_t> after = png, before = png;
    after.insert(after.begin() + 33, text.begin(), text.end());
    before.insert(before.begin() + 8, text.begin(), text.end());
    writeBytes("after.png", after);
    writeBytes("before.png", before);
    struct Case {
        const char* file;
        int result;
        int width, height;
    };
    const Case cases[] = {
        {"big.art", IMPORT_ART, 600, 600},
        {"cut.art", IMPORT_ART_SHORT, 600, 600},
        {"after.png", IMPORT_IMAGE, 30, 20},
        {"before.png", IMPORT_IMAGE, 30, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        giveTile(62, 5, 5, 2);
        EXPECT_EQ(tiles_importFromFile(c.file, 62, 255, false), c.result);
        EXPECT_EQ(tileSize[62].x, c.width);
        EXPECT_EQ(tileSize[62].y, c.height);
        if (c.result == IMPORT_ART) {
            EXPECT_EQ(pixelsOf(62), art.tiles[0].pixels);
        }
        if (c.result == IMPORT_ART_SHORT) {
            EXPECT_EQ(tileStoredPixels[62], nullptr);
        }
        if (c.result == IMPORT_IMAGE) {
            EXPECT_EQ(pixelsOf(62), std::vector<uint8_t>(600, uint8_t(getclosestcol(0, 0, 0, 254, nullptr))));
        }
    }
    EXPECT_TRUE(problems().empty());
    // The same tile at the start of a sparse 200 MiB file: only its header and pixels are read.
    ASSERT_EQ(boundstest::writeSparseFile(dir + "/padded.art", artBytes, int64_t(200) << 20), 0);
    if (boundstest::kMemoryLimitWorks) {
        EXPECT_TRUE(boundstest::runsWithinMemory(size_t(48) << 20, [&] {
            return tiles_importFromFile("padded.art", 62, 255, false) == IMPORT_ART &&
                   pixelsOf(62) == art.tiles[0].pixels;
        }));
    }
}

// The file system hands out its last free handle, 0, only when every other one is open: an import through
// handle 0 reads its file like any other, an ART tile (not square, with offsets) and a PNG read whole.
TEST_F(DefTilesTest, ImportThroughTheLastFreeHandle) {
    loadPalette();
    GenArt art;
    art.tiles = {genart_patternTile(7, 5, 23, genart_animWord(3, 2, 6, -4, 9))};
    writeBytes("seven.art", genart_write(art));
    writeBytes("grey.png", greyPng(13, 9, 8));
    std::vector<VfsHandle> held;
    for (int k = 0; k < VFS_MAX_OPEN_FILES - 1; ++k) {
        held.push_back(vfs_open("seven.art", 0));
        ASSERT_GT(held.back(), 0);
    }
    giveTile(63, 4, 6, 3);
    const int artResult = tiles_importFromFile("seven.art", 63, 255, false);
    const std::vector<uint8_t> artPixels = pixelsOf(63);
    giveTile(64, 4, 6, 3);
    const int pngResult = tiles_importFromFile("grey.png", 64, 255, false);
    const VfsHandle next = vfs_open("seven.art", 0);
    for (VfsHandle h : held)
        vfs_close(h);
    EXPECT_EQ(next, 0) << "the imports left handle 0 open";
    vfs_close(next);
    EXPECT_EQ(artResult, IMPORT_ART);
    EXPECT_EQ(tileSize[63].x, 7);
    EXPECT_EQ(tileSize[63].y, 5);
    EXPECT_EQ(artPixels, art.tiles[0].pixels);
    EXPECT_EQ(tileAnim[63].frames, 3);
    EXPECT_EQ(tileAnim[63].xOffset, 6);
    EXPECT_EQ(tileAnim[63].yOffset, -4);
    EXPECT_EQ(pngResult, IMPORT_IMAGE);
    EXPECT_EQ(tileSize[64].x, 13);
    EXPECT_EQ(tileSize[64].y, 9);
    EXPECT_EQ(pixelsOf(64), std::vector<uint8_t>(13 * 9, uint8_t(getclosestcol(0, 0, 0, 254, nullptr))));
    EXPECT_TRUE(problems().empty());
}

// The 33 KB 1-bit 16384 x 16384 PNG of a hostile DEF file: both import statements refuse it from its
// header under the start-up cache of 128 MiB, in far less memory than its picture would take.
TEST_F(DefTilesTest, HugeImageIsRefusedBeforeItIsDecoded) {
    loadPalette();
    ASSERT_EQ(tiles_cacheCapacity(), ART_CACHE_REQUEST);
    const std::vector<uint8_t> png = greyPng(16384, 16384, 1);
    ASSERT_LT(png.size(), 64u << 10);
    writeBytes("huge.png", png);
    giveTile(80, 4, 4, 1);
    giveTile(81, 4, 4, 2);
    const std::string text = "tilefromtexture 80 { file huge.png }\ndummytilefrompic 81 huge.png\n";
    const std::string refused =
        "huge.png: image of 16384x16384 pixels is larger than the tile cache (134217728 bytes); it is not "
        "imported.";
    EXPECT_EQ(load(text), 0);
    EXPECT_EQ(problems(), (TileLines{refused, refused}));
    EXPECT_EQ(tileSize[80].x, 4);
    EXPECT_EQ(tileSize[81].x, 4);
    if (boundstest::kMemoryLimitWorks) {
        EXPECT_TRUE(boundstest::runsWithinMemory(
            size_t(48) << 20, [&] { return load(text) == 0 && tileSize[80].x == 4 && tileSize[81].x == 4; }));
    }
}

// copytile reads its source's pixels whole: a source larger than the tile cache (a 257 x 256 tile under
// a 64 KiB cache, a dummy tile of 32767 x 32767 under the start-up cache) refuses the statement, which
// leaves the destination as it was.
TEST_F(DefTilesTest, CopyTileRefusesSourcesLargerThanTheTileCache) {
    ASSERT_EQ(load("dummytile 40 32767 32767"), 0);
    giveTile(41, 2, 2, 7);
    const std::vector<uint8_t> kept = pixelsOf(41);
    if (boundstest::kMemoryLimitWorks) {
        EXPECT_TRUE(boundstest::runsWithinMemory(
            size_t(48) << 20, [&] { return load("copytile 41 { tile 40 }") == 0 && tileSize[41].x == 2; }));
    }
    log.clear();
    EXPECT_EQ(load("copytile 41 { tile 40 xoff 5 }"), 0);
    EXPECT_EQ(problems(),
              (TileLines{"main.def:1: copytile: tile 40 (32767 x 32767) is larger than the tile cache "
                         "(134217728 bytes); it is not copied"}));
    EXPECT_EQ(tileSize[41].x, 2);
    EXPECT_EQ(pixelsOf(41), kept);
    EXPECT_EQ(tileAnim[41].xOffset, 0);

    ASSERT_EQ(tiles_loadArtFiles("tiles000.art", 64 * 1024), 0);
    giveTile(20, 256, 256, 9);
    giveTile(21, 257, 256, 9);
    giveTile(22, 3, 3, 1);
    giveTile(23, 3, 3, 1);
    log.clear();
    EXPECT_EQ(load("copytile 22 { tile 21 }\ncopytile 21 { pal 0 }\ncopytile 23 { tile 20 }"), 0);
    EXPECT_EQ(
        problems(),
        (TileLines{
            "main.def:1: copytile: tile 21 (257 x 256) is larger than the tile cache (65536 bytes); it is "
            "not copied",
            "main.def:2: copytile: tile 21 (257 x 256) is larger than the tile cache (65536 bytes); it is "
            "not copied"}));
    EXPECT_EQ(tileSize[22].x, 3);
    EXPECT_EQ(tileSize[21].x, 257);
    EXPECT_EQ(tileSize[23].x, 256);
    EXPECT_EQ(pixelsOf(23), pixelsOf(20));
}

TEST_F(DefTilesTest, DummyTileFromPic) {
    GenArt one;
    one.firstTile = 0;
    one.tiles.push_back(genart_patternTile(3, 2, 40, genart_animWord(4, 1, -2, 5, 6)));
    writeBytes("one.art", genart_write(one));
    GenArt two;
    two.tiles = {genart_patternTile(2, 2), genart_patternTile(2, 2)};
    writeBytes("two.art", genart_write(two));
    ASSERT_EQ(runPython(dir, "from PIL import Image\nImage.new('RGB', (2, 2), (9, 9, 9)).save('small.png')\n")
                  .status,
              0);
    EXPECT_EQ(load("dummytilefrompic 70 one.art\ndummytilefrompic 71 two.art\ndummytilefrompic 72 small.png\n"
                   "dummytilefrompic 30464 one.art\ndummytilefrompic -1 one.art"),
              0);
    EXPECT_EQ(tileSize[70].x, 3);
    EXPECT_EQ(pixelsOf(70), one.tiles[0].pixels);
    EXPECT_EQ(memcmp(&tileAnim[70], "\0\0\0\0\0", 5), 0);
    EXPECT_EQ(tileSize[71].x, 0);
    EXPECT_EQ(tileSize[72].x, 0);
    EXPECT_EQ(problems(), (TileLines{"main.def:2: importtile: more than one tile found in two.art",
                                     "main.def:3: importtile: no palette loaded",
                                     "main.def:4: importtile: invalid tile number",
                                     "main.def:5: importtile: invalid tile number"}));
}

TEST_F(DefTilesTest, ArtFile) {
    GenArt art;
    art.firstTile = 4;
    art.tiles = {genart_patternTile(3, 2, 1, genart_animWord(2, 1, 3, -3, 5)), GenTile{0, 0, 0, {}},
                 genart_patternTile(5, 4, 2)};
    writeBytes("three.art", genart_write(art));
    giveTile(101, 6, 6, 1);
    EXPECT_EQ(load("artfile { file \"three.art\" tile 100 }"), 0);
    EXPECT_TRUE(problems().empty());
    EXPECT_EQ(tileSize[100].x, 3);
    EXPECT_EQ(pixelsOf(100), art.tiles[0].pixels);
    EXPECT_EQ(tileAnim[100].frames, 2);
    EXPECT_EQ(tileAnim[100].yOffset, -3);
    // The file's empty tile leaves the tile that was there: its size, pixels and stored copy.
    EXPECT_EQ(tileSize[101].x, 6);
    EXPECT_EQ(tileSize[101].y, 6);
    EXPECT_EQ(pixelsOf(101), genart_patternTile(6, 6, 1).pixels);
    EXPECT_EQ(tiles_isDummy(101), 1);
    EXPECT_EQ(pixelsOf(102), art.tiles[2].pixels);
    EXPECT_EQ(tiles_isDummy(102), 1);

    // The file's own range when no tile is given, or an invalid one; a moved range past the ART tiles is
    // refused whole.
    EXPECT_EQ(load("artfile { file three.art }\nartfile { file three.art tile 30462 }\n"
                   "artfile { file three.art tile -5 }\nartfile { tile 3 }\nartfile { file none.art }"),
              0);
    EXPECT_EQ(pixelsOf(6), art.tiles[2].pixels);
    EXPECT_EQ(tileSize[30462].x, 0);
    EXPECT_EQ(tileSize[30463].x, 0);
    EXPECT_EQ(
        problems(),
        (TileLines{"main.def:2: artfile: invalid tile range", "main.def:3: artfile: invalid tile number",
                   "main.def:4: artfile: filename missing", "main.def:5: artfile: couldn't open none.art"}));
}

} // namespace
