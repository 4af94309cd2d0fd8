// The DEF statements for replacement images and their maps, skyboxes, the lit renderer's colour lookups
// (images written by Pillow) and parallax-sky layouts.
#include "engine/art/defs_textures.h"
#include "engine/art/hightile.h"
#include "engine/art/parallaxsky.h"
#include "engine/art/tiles.h"
#include "engine/core/upcalls.h"
#include "tests/art/defs_testutil.h"
#include "tests/support/bounds_testutil.h"
#include "tests/support/testtools.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using TextureLines = std::vector<std::string>;

// Fixture for statements that name image files. It fills the search folder with one-byte files,
// which is enough for the texture and skybox statements because they register a file that exists
// without decoding it, and it reads the replacement table back as text so that a case can list the
// records it expects.
class DefTexturesTest : public deftest::DefTest {
protected:
    // The base set-up comes first because write() needs the folder it prepares.
    void SetUp() override {
        DefTest::SetUp();
        // Names such as "absent.png", "gone.png" and "absent" must stay out of this list: the
        // cases use them for files that cannot be found.
        for (const char* name :
             {"a.png", "b.png", "d.png", "g.png", "s.png", "n.png", "f0", "f1", "f2", "f3", "f4", "f5"})
            write(name, "x");
    }
    // Every tile's replacement records, as "tile:palette:file" in tile order.
    static TextureLines registered() {
        TextureLines out;
        // Follows each tile's chain from its head, so the newest record comes first: pal 0, pal 3
        // and a normal map written in that order are listed as 252, 3, 0. The scan has to reach
        // MAXTILES, as definetexture also accepts tile 30719, which is beyond the last tile a
        // texture block is tested with (30463).
        for (int tile = 0; tile < MAXTILES; tile++)
            for (const HightileReplacement* r = hightileReplacements[tile]; r; r = r->next)
                out.push_back(std::to_string(tile) + ":" + std::to_string(r->palette) + ":" +
                              (r->fileName ? r->fileName : (r->skybox ? "skybox" : "-")));
        return out;
    }
};

// One DEF text with the messages it must give, in order, and the table it must leave, in the
// format of registered(). The highpalookup tests reuse the type but leave the records empty and do
// not compare them.
struct TextureCase {
    const char* text;
    TextureLines problems;
    TextureLines records;
};

// Maps are stored as palettes of the same tile: normal is 252, specular 253, glow 254 and detail
// 255. That is why a pal block refuses 252, while definetexture takes numbers up to 255 directly.
TEST_F(DefTexturesTest, TextureBlocks) {
    // A sub-block with a bad palette, file or size adds no record. A backwards range is reported
    // and still applied: "9 8" removes tiles 8 and 9 and leaves 10, whereas the range ending at
    // 30464 is refused whole and removes nothing.
    const TextureCase cases[] = {
        // The tile is checked after the block, once; the sub-blocks are read but do nothing.
        {"texture 40000 { pal 0 { file a.png } glow { file g.png } pal 300 { } detail { } }",
         {"main.def:1: texture: missing or invalid tile number"},
         {}},
        {"tile -1 { pal 0 { file a.png } }", {"main.def:1: texture: missing or invalid tile number"}, {}},
        {"texture 5 {\n pal 0 { file a.png }\n pal 3 { name b.png }\n normal { file n.png }\n}",
         {},
         {"5:252:n.png", "5:3:b.png", "5:0:a.png"}},
        // Palettes 252..255 are the maps'; a negative palette or none at all is no palette either.
        {"texture 5 {\n pal 252 { file a.png }\n}",
         {"main.def:2: texture: missing or invalid palette index"},
         {}},
        {"texture 5 { pal -1 { file a.png } }",
         {"main.def:1: texture: missing or invalid palette index"},
         {}},
        {"texture 5 {\n\n pal 1 { }\n glow { alphacut }\n}",
         {"main.def:3: texture: filename missing", "main.def:4: texture: filename missing"},
         {}},
        {"texture 5 { pal 1 { file absent.png } specular { file gone.png } }",
         {"File absent.png not found", "File gone.png not found"},
         {}},
        {"texture 30463 { specular { file s.png } detail { file d.png } }",
         {},
         {"30463:255:d.png", "30463:253:s.png"}},
        {"texture 5 { pal 0 { file a.png orig_sizex 40000 orig_sizey 3 } }",
         {"main.def:1: texture: invalid tile size"},
         {}},
        {"texture 5 { pal 0 { file a.png orig_sizex 3 orig_sizey 40000 } }",
         {"main.def:1: texture: invalid tile size"},
         {}},
        {"definetexture 7 3 0 0 64 64 a.png\ndefinetexture 30719 255 1 2 3 4 b.png",
         {},
         {"7:3:a.png", "30719:255:b.png"}},
        {"definetexture -1 0 0 0 0 0 a.png\ndefinetexture 30720 0 0 0 0 0 a.png\ndefinetexture 7 -2 0 0 0 0 "
         "a.png\n"
         "definetexture 7 256 0 0 0 0 a.png\ndefinetexture 7 0 0 0 0 0 absent.png",
         {"main.def:1: definetexture: invalid tile number", "main.def:2: definetexture: invalid tile number",
          "main.def:3: definetexture: invalid palette index",
          "main.def:4: definetexture: invalid palette index", "File absent.png not found"},
         {}},
        {"definetexture 8 0 0 0 0 0 a.png\ndefinetexture 8 2 0 0 0 0 a.png\ndefinetexture 9 0 0 0 0 0 a.png\n"
         "undeftexture 8\nundeftexture -1",
         {"main.def:5: undeftexture: invalid tile number"},
         {"9:0:a.png"}},
        {"definetexture 8 0 0 0 0 0 a.png\ndefinetexture 9 4 0 0 0 0 a.png\ndefinetexture 10 0 0 0 0 0 "
         "a.png\n"
         "undeftexturerange 9 8\nundeftexturerange 0 30464",
         {"main.def:4: undeftexturerange: backwards tile range",
          "main.def:5: undeftexturerange: invalid tile range"},
         {"10:0:a.png"}},
    };
    for (const TextureCase& c : cases) {
        SCOPED_TRACE(c.text);
        // registered() lists the whole table and problems() the whole log, so both must be emptied
        // or a case would also see what earlier ones left.
        hightile_reset();
        log.clear();
        EXPECT_EQ(load(c.text), 0);
        EXPECT_EQ(problems(), c.problems);
        EXPECT_EQ(registered(), c.records);
    }
}

// Covers how each kind of block turns its numbers into a record. Pictures and detail maps store
// the reciprocal of a scale, so "scale 2" becomes 0.5 and "yscale 5" becomes 0.2; a glow map
// stores its numbers as written, so "intensity 2" stays 2.0 and "yscale 3" stays 3.0.
TEST_F(DefTexturesTest, ScalesFlagsAndSettings) {
    EXPECT_EQ(load("texture 12 {\n"
                   " pal 0 { file a.png scale 2 yscale 4 alphacut 0.25 specpower 3 specfactor 5 nocompress "
                   "forcefilter }\n"
                   " pal 1 { file b.png xscale 0.5 indexed }\n"
                   " detail { file d.png scale 2 yscale 5 nodownsize indexed orig_sizex 8 orig_sizey 8 }\n"
                   " glow { file g.png intensity 2 yscale 3 alphacut 0.75 artquality }\n"
                   " specular { file s.png specularpower 6 parallaxbias 7 }\n"
                   "}"),
              0);
    // "alphacut" of a map reads no number: 0.75 is then an unknown word in the block, skipped quietly;
    // so are "indexed" and the original sizes, which only a palette's picture takes.
    EXPECT_TRUE(problems().empty());
    // The fields expected in the record of one palette of tile 12. Where the text sets nothing,
    // the defaults are 1 for the scales and specular values and -1 for alphacut.
    struct Want {
        int palette;
        float xscale, yscale, alphacut, specpower, specfactor;
        int flags;
    };
    // The flags add up bit by bit: nocompress 0x01 and forcefilter 0x02 give 0x03, nodownsize is
    // 0x10 and artquality 0x20. "indexed" alone gives 0x51, which includes the bits of nocompress
    // and nodownsize. For a specular map, specularpower and parallaxbias land in specpower and
    // specfactor, here 6 and 7.
    const Want wants[] = {
        {0, 0.5f, 0.25f, 0.25f, 3, 5, 0x03},  {1, 2.0f, 1.0f, -1.0f, 1, 1, 0x51},
        {255, 0.5f, 0.2f, -1.0f, 1, 1, 0x10}, {254, 2.0f, 3.0f, -1.0f, 1, 1, 0x20},
        {253, 1.0f, 1.0f, -1.0f, 6, 7, 0},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.palette);
        const HightileReplacement* r = hightile_findReplacement(12, w.palette, 1);
        ASSERT_NE(r, nullptr);
        EXPECT_FLOAT_EQ(r->xscale, w.xscale);
        EXPECT_FLOAT_EQ(r->yscale, w.yscale);
        EXPECT_FLOAT_EQ(r->alphacut, w.alphacut);
        EXPECT_FLOAT_EQ(r->specpower, w.specpower);
        EXPECT_FLOAT_EQ(r->specfactor, w.specfactor);
        EXPECT_EQ(r->flags, w.flags);
    }
    // Nothing may be found for tile 13 yet; otherwise the check after the load could pass on an
    // older record.
    const HightileReplacement* defined = hightile_findReplacement(13, 0, 1);
    EXPECT_EQ(defined, nullptr);
    load("definetexture 13 0 9 9 9 9 a.png");
    defined = hightile_findReplacement(13, 0, 1);
    ASSERT_NE(defined, nullptr);
    // The four 9s between the palette and the file name leave no trace in these fields: flags,
    // scale and alphacut keep their defaults.
    EXPECT_EQ(defined->flags, 0);
    EXPECT_FLOAT_EQ(defined->xscale, 1.0f);
    EXPECT_FLOAT_EQ(defined->alphacut, -1.0f);
}

// Both tiles start at 8 x 4 so that a changed size shows. Tile 20 gets both sides and becomes 64 x
// 32; tile 21 gets only orig_sizex and keeps its size.
TEST_F(DefTexturesTest, OriginalSizeMakesADummyTileOnlyWithBothSides) {
    tiles_setSize(20, 8, 4);
    tiles_setSize(21, 8, 4);
    // Set to a non-zero value so that the test can see the resize clear the animation.
    tileAnim[20].frames = 3;
    load("texture 20 { pal 0 { file a.png orig_sizex 64 orig_sizey 32 } }\n"
         "texture 21 { pal 0 { file a.png orig_sizex 64 } }");
    EXPECT_TRUE(problems().empty());
    EXPECT_EQ(tileSize[20].x, 64);
    EXPECT_EQ(tileSize[20].y, 32);
    EXPECT_EQ(tileAnim[20].frames, 0);
    EXPECT_EQ(tileSize[21].x, 8) << "one side alone leaves the size";
    EXPECT_EQ(tileSize[21].y, 4);
    // The lone side is no error: the picture itself is still registered.
    EXPECT_NE(hightile_findReplacement(21, 0, 1), nullptr);
}

// The cases go through the different words for each face, such as ft, front and forward, or dn,
// down, bottom and floor. A sky is registered only when the tile, the palette and all six files
// are good; one missing face is enough to leave the table empty. Without "pal" the palette is 0.
TEST_F(DefTexturesTest, Skyboxes) {
    const TextureCase cases[] = {
        {"skybox { tile 30 pal 2 ft f0 rt f1 bk f2 lf f3 up f4 dn f5 }", {}, {"30:2:skybox"}},
        {"skybox { tile 30 front f0 right f1 back f2 left f3 top f4 bottom f5 nocompress indexed }",
         {},
         {"30:0:skybox"}},
        {"skybox { tile 30 forward f0 rt f1 bk f2 lt f3 ceiling f4 }",
         {"main.def:1: skybox: filename missing for bottom face"},
         {}},
        {"skybox { ft f0 rt f1 bk f2 lf f3 ceil f4 floor f5 }",
         {"main.def:1: skybox: missing tile number"},
         {}},
        {"skybox {\n}",
         {"main.def:1: skybox: missing tile number", "main.def:1: skybox: filename missing for front face",
          "main.def:1: skybox: filename missing for right face",
          "main.def:1: skybox: filename missing for back face",
          "main.def:1: skybox: filename missing for left face",
          "main.def:1: skybox: filename missing for top face",
          "main.def:1: skybox: filename missing for bottom face"},
         {}},
        // A block written "{}" ends where it starts: its closing brace is left to the statement loop, which
        // takes it for an unknown word, as everywhere else; the next statement is read as usual.
        {"skybox {}\ndefineskybox 31 1 0 f0 f1 f2 f3 f4 f5",
         {"main.def:1: skybox: missing tile number", "main.def:1: skybox: filename missing for front face",
          "main.def:1: skybox: filename missing for right face",
          "main.def:1: skybox: filename missing for back face",
          "main.def:1: skybox: filename missing for left face",
          "main.def:1: skybox: filename missing for top face",
          "main.def:1: skybox: filename missing for bottom face", "main.def:1: unknown error."},
         {"31:1:skybox"}},
        {"skybox { tile 30 ft f0 rt f1 bk absent lf f3 up f4 down f5 }", {"File absent not found"}, {}},
        {"skybox { tile 30 pal 256 ft f0 rt f1 bk f2 lf f3 up f4 dn f5 }",
         {"main.def:1: skybox: invalid tile number or palette index"},
         {}},
        {"defineskybox 31 1 0 f0 f1 f2 f3 f4 f5", {}, {"31:1:skybox"}},
        {"defineskybox 31 1 0 f0 f1 absent f3 f4 f5", {"File absent not found"}, {}},
        {"defineskybox 31 1 0 f0 f1 f2 f3 f4", {"main.def:1: Unexpected EOF!"}, {}},
    };
    for (const TextureCase& c : cases) {
        SCOPED_TRACE(c.text);
        hightile_reset();
        log.clear();
        load(c.text);
        EXPECT_EQ(problems(), c.problems);
        EXPECT_EQ(registered(), c.records);
    }
    // Empties the table so that the sky found below can only come from the next load.
    hightile_reset();
    load("skybox { tile 30 ft f0 rt f1 bk f2 lf f3 up f4 dn f5 forcefilter }");
    const HightileReplacement* sky = hightile_findSkybox(30, 0, 1);
    ASSERT_NE(sky, nullptr);
    const char* faces[] = {"f0", "f1", "f2", "f3", "f4", "f5"};
    // The faces are stored in the order front, right, back, left, top, bottom, which is also the
    // order in which missing ones are reported.
    for (int i = 0; i < 6; i++)
        EXPECT_STREQ(sky->skybox->faces[i], faces[i]);
    EXPECT_EQ(sky->flags, 0x02);
}

// Writes the colour lookup images with Pillow: full.png (4096 x 64), short.png (4096 x 63) and cut.png
// (full.png cut in half), then prints the blue, green, red and alpha bytes of a few pixels of full.png.
const char* pythonLookups = R"PY(
from PIL import Image
import random
random.seed(7)
img = Image.new('RGBA', (4096, 64))
img.putdata([(random.randrange(256), random.randrange(256), random.randrange(256), random.randrange(256))
             for _ in range(4096 * 64)])
img.save('full.png')
Image.new('RGBA', (4096, 63), (1, 2, 3, 255)).save('short.png')
data = open('full.png', 'rb').read()
open('cut.png', 'wb').write(data[:len(data) // 2])
for x, y in [(0, 0), (4095, 0), (17, 33), (4095, 63)]:
    r, g, b, a = img.getpixel((x, y))
    print(x, y, b, g, r, a)
)PY";

// What the renderer's hook was last given, and how often it was called. The -1 values are outside
// the accepted indices, so a hook that never ran cannot look like one called with palette 0.
struct StoredLookup {
    int calls = 0;
    int basePalette = -1, palette = -1;
    std::vector<uint8_t> data;
};
// At namespace scope so that the hook lambdas can write to it without capturing anything.
StoredLookup stored;

// First come the refusals, none of which may reach the hook, then one accepted image compared
// pixel by pixel with what Pillow printed, and last the same image with no hook installed.
TEST_F(DefTexturesTest, HighPalookup) {
    // Must run before the loads: it creates full.png, short.png and cut.png in the search folder,
    // and its printed pixels are the reference values used further down.
    const ToolResult run = runPython(dir, pythonLookups);
    ASSERT_EQ(run.status, 0) << run.output;
    write("junk.png", "not an image at all, but long enough to be looked at");
    // The variable outlives a test, so counts left by another one are cleared first.
    stored = {};
    lusterCalls.storeHighPalookup = [](int basePalette, int palette, const uint8_t* data) {
        stored.calls++;
        stored.basePalette = basePalette;
        stored.palette = palette;
        // Takes a copy so that the pixels can be examined after load() has returned.
        stored.data.assign(data, data + HIGHPALOOKUP_BYTES);
    };
    // Together with the load after the loop, these fix the limits: base palettes up to 255 and
    // palettes up to 251 pass, 256 and 252 do not. cut.png keeps the intact header of full.png, so
    // it passes the size check and fails only when decoded; junk.png has no readable size and gets
    // the message about dimensions.
    const TextureCase cases[] = {
        {"highpalookup { pal 1 file full.png }",
         {"main.def:1: highpalookup: missing or invalid base palette index"},
         {}},
        {"highpalookup { basepal 256 pal 1 file full.png }",
         {"main.def:1: highpalookup: missing or invalid base palette index"},
         {}},
        {"highpalookup { basepal 0 file full.png }",
         {"main.def:1: highpalookup: missing or invalid palette index"},
         {}},
        {"highpalookup { basepal 0 pal 252 file full.png }",
         {"main.def:1: highpalookup: missing or invalid palette index"},
         {}},
        {"highpalookup { basepal 0 pal 1 }", {"main.def:1: highpalookup: filename missing"}, {}},
        {"highpalookup { basepal 0 pal 1 file absent.png }", {"File absent.png not found"}, {}},
        {"highpalookup { basepal 0 pal 1 file short.png }",
         {"highpalookup: dimensions of short.png must be exactly 4096x64."},
         {}},
        {"highpalookup { basepal 0 pal 1 file junk.png }",
         {"highpalookup: dimensions of junk.png must be exactly 4096x64."},
         {}},
        {"highpalookup { basepal 0 pal 1 file cut.png }", {"highpalookup: failed rendering cut.png"}, {}},
    };
    for (const TextureCase& c : cases) {
        SCOPED_TRACE(c.text);
        log.clear();
        load(c.text);
        EXPECT_EQ(problems(), c.problems);
        // The count is not reset between cases, so a single stray call would fail this one and
        // those after it.
        EXPECT_EQ(stored.calls, 0);
    }
    log.clear();
    // Uses the highest accepted number for both indices.
    load("highpalookup { basepal 255 pal 251 file full.png }");
    EXPECT_TRUE(problems().empty());
    ASSERT_EQ(stored.calls, 1);
    EXPECT_EQ(stored.basePalette, 255);
    EXPECT_EQ(stored.palette, 251);
    std::istringstream lines(run.output);
    int checked = 0;
    // Reads one "x y b g r a" line per round and stops when no further six numbers can be read.
    for (int x, y, b, g, r, a; lines >> x >> y >> b >> g >> r >> a; checked++) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        // A row is 4096 pixels of 4 bytes, or 16384 bytes, with blue first. Pixel (17, 33)
        // therefore starts at 33 * 16384 + 17 * 4 = 540740.
        const uint8_t* pixel = &stored.data[size_t(y) * 16384 + size_t(x) * 4];
        EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2], pixel[3]}), (std::vector<int>{b, g, r, a}));
    }
    // Guards against a loop that compared nothing because the output was empty or could not be
    // parsed; the script prints four pixels.
    EXPECT_EQ(checked, 4);
    // Without the lit renderer the image is read and dropped.
    lusterCalls.storeHighPalookup = nullptr;
    log.clear();
    load("highpalookup { basepal 0 pal 0 file full.png }");
    EXPECT_TRUE(problems().empty());
    // Still the one call from before: with a null hook the statement neither calls through it nor
    // reports a problem.
    EXPECT_EQ(stored.calls, 1);
}

// The head of a PNG: signature and IHDR chunk (8-bit RGBA) declaring the size given.
std::vector<uint8_t> pngHead(uint32_t width, uint32_t height) {
    std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                  0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    // PNG stores its numbers with the highest byte first, so 4096 is written as 00 00 10 00. With
    // the 13 bytes of header data and the checksum, the head comes to 33 bytes.
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(uint8_t(v >> shift));
    for (uint8_t b : {8, 6, 0, 0, 0, 0, 0, 0, 0}) // the fields, then a CRC nothing checks
        bytes.push_back(b);
    return bytes;
}

// Sparse files of 2 GiB - 1 bytes: one whose header gives another size is refused from its head, one
// of the right size is refused by the whole-file limit before it is read; neither costs more than a
// few MiB of memory.
TEST_F(DefTexturesTest, HighPalookupChecksTheSizeBeforeReading) {
    // The earlier test shares this variable, so its count is cleared before this one relies on
    // zero.
    stored = {};
    lusterCalls.storeHighPalookup = [](int, int, const uint8_t*) { stored.calls++; };
    // Decoded as RGBA, the declared 16384 x 16384 pixels would take 1 GiB, so the refusal has to
    // come from the header alone.
    ASSERT_EQ(boundstest::writeSparseFile(dir + "/wrong.png", pngHead(16384, 16384), INT32_MAX), 0);
    ASSERT_EQ(boundstest::writeSparseFile(dir + "/long.png", pngHead(4096, 64), INT32_MAX), 0);
    const TextureCase cases[] = {
        {"highpalookup { basepal 0 pal 1 file wrong.png }",
         {"highpalookup: dimensions of wrong.png must be exactly 4096x64."},
         {}},
        {"highpalookup { basepal 0 pal 1 file long.png }",
         {"A file of 2147483647 bytes is too large to read whole (the limit is 268435456 bytes).",
          "highpalookup: unable to read long.png"},
         {}},
    };
    for (const TextureCase& c : cases) {
        SCOPED_TRACE(c.text);
        log.clear();
        load(c.text);
        EXPECT_EQ(problems(), c.problems);
        // The memory check loads the same text a second time, and only where the platform can
        // enforce a limit. 16 MiB is far below the 2 GiB file, so reading it whole could not
        // succeed.
        if (boundstest::kMemoryLimitWorks) {
            const std::string text = c.text;
            EXPECT_TRUE(boundstest::runsWithinMemory(size_t(16) << 20, [&] { return load(text) == 0; }));
        }
    }
    EXPECT_EQ(stored.calls, 0);
    // The hook table is global; left in place, this lambda would also be called by later tests.
    lusterCalls.storeHighPalookup = nullptr;
}

// Values out of range are ignored one by one and keep what was there: lognumtiles stays 3 after 5
// and -1, and the panel lines with index 16 or -1, or with offset 17 or -1, change nothing. Offset
// 16 is still accepted.
TEST_F(DefTexturesTest, MultiPsky) {
    load("multipsky 80 { horizfrac 32768 yoffset -10 lognumtiles 3 tile 2 5 panel 3 17 lognumtiles 5 yscale "
         "70000 panel 16 1 panel -1 1 panel 0 16 panel 1 -1 lognumtiles -1 }\n"
         "multipsky -1 { lognumtiles 4 }\nmultipsky -2 { horizfrac 5 }\nmultipsky 30464 { horizfrac 5 }\n"
         "multipsky 30463 { }");
    EXPECT_TRUE(problems().empty()) << "out-of-range skies skip their blocks silently";
    // Five blocks give three records: 80, -1 and 30463 are valid keys, while -2 and 30464 are not.
    ASSERT_EQ(parallaxSkyCount, 3);
    EXPECT_EQ(parallaxSkyKeys[0], 80);
    EXPECT_EQ(parallaxSkyKeys[1], -1);
    EXPECT_EQ(parallaxSkyKeys[2], 30463);
    const ParallaxSky& sky = parallaxSkyRecords[0];
    EXPECT_EQ(sky.horizfrac, 32768);
    EXPECT_EQ(sky.yoffset, -10);
    EXPECT_EQ(sky.lognumtiles, 3);
    EXPECT_EQ(sky.yscale, 70000);
    // Only "panel 0 16" and "tile 2 5" took effect. The entries not listed are zero, so the
    // comparison of all 16 bytes also proves that no refused line wrote anywhere.
    const int8_t panels[16] = {16, 0, 5, 0};
    EXPECT_EQ(memcmp(sky.panelOffset, panels, 16), 0);
    EXPECT_EQ(parallaxSkyRecords[1].lognumtiles, 4);
    // An empty block still creates a record, which shows the default yscale of 65536.
    EXPECT_EQ(parallaxSkyRecords[2].yscale, 65536);
    // A second block for the same tile writes into the same record.
    load("multipsky 80 { yoffset 4 }");
    // The records survive from one load to the next: the count stays at three, yoffset changes
    // from -10 to 4, and horizfrac keeps the value of the first load.
    EXPECT_EQ(parallaxSkyCount, 3);
    EXPECT_EQ(parallaxSkyRecords[0].yoffset, 4);
    EXPECT_EQ(parallaxSkyRecords[0].horizfrac, 32768);
}

} // namespace
