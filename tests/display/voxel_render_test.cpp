// A voxel sprite drawn by the render tool with Prism (a mesh) and with the software renderer (KVX
// columns), from one DEF file: the frames agree outside the voxel, the two silhouettes agree up to their
// edges, and the colours agree where both cover (identity-shade palette, the indexed way).

#include "tests/display/gl_fixture.h"
#include "tests/support/fixture.h"
#include "tests/support/testtools.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_bytes.h"
#include "tools/gen/gen_kvx.h"
#include "tools/gen/gen_map.h"
#include "tools/gen/gen_palette.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class VoxelRenderTest : public OstravelTest {};

// Tile k is 16 x 16 with texel (x, y) = (k * 37 + x * 7 + y * 3) % 254 + 1; palette entry i has a colour
// of its own, so a read-back colour names its index.
void voxelWriteArt(const std::string& folder) {
    GenArt art;
    for (int k = 0; k < 16; k++)
        art.tiles.push_back(texturedTile(k));
    genart_writeFile(folder + "/tiles000.art", art);
    writePalette(folder);
}

// The voxel box of 10 x 14 x 20 voxels (z pivot `zpivot`, 1/256 voxel) as tile 9's model, standing on the
// floor of a box room, drawn by the render tool with the software renderer and with Prism from
// (cameraX, 0, cameraZ) looking along +x. Compares the
// frames with and without the sprite and prints, per mille: same index outside both silhouettes; pixels
// in one silhouette further than 2 pixels from the other's edge; same index where both cover; then the
// two silhouette areas and each silhouette's first and last row and column.
std::string renderBoth(const std::string& dir, int32_t zpivot, int32_t cameraX = -900,
                       int32_t cameraZ = -4000) {
    voxelWriteArt(dir);
    GenKvx kvx;
    kvx.levels.push_back(genkvx_box(10, 14, 20, {40, 80, 120, 160, 200}));
    kvx.levels[0].zpivot = zpivot;
    for (int i = 0; i < 256; i++) {
        kvx.palette[i * 3] = uint8_t(i & 63);
        kvx.palette[i * 3 + 1] = uint8_t((i >> 6) * 21);
        kvx.palette[i * 3 + 2] = uint8_t((i * 5) & 63);
    }
    EXPECT_EQ(genkvx_writeFile(dir + "/box.kvx", kvx), 0);
    const std::string def = "voxel \"box.kvx\" { tile 9 }\n";
    EXPECT_EQ(gen_writeFile(dir + "/voxel.def", std::vector<uint8_t>(def.begin(), def.end())), 0);
    GenMap map = genmap_boxRoom();
    for (auto& w : map.walls)
        w.picnum = 3;
    map.sectors[0].ceilingpicnum = 5;
    map.sectors[0].floorpicnum = 6;
    EXPECT_EQ(genmap_writeFile(dir + "/empty.map", map), 0);
    genmap_addSprite(map, 0, 200, 100, 0, 9);
    EXPECT_EQ(genmap_writeFile(dir + "/voxel.map", map), 0);

    const std::string tool = std::string(OSTRAVEL_BINARY_DIR) + "/app/ostravel-render";
    const std::string pose = " --art=" + shellQuote(dir) + " --def=voxel.def" +
                             " --x=" + std::to_string(cameraX) + " --y=0 --z=" + std::to_string(cameraZ) +
                             " --ang=0 --horiz=100 --width=320 --height=240"
                             " --set='r_voxels 1'";
    const std::string prism = " --rendermode=3 --set='r_texfilter 0' --set='r_nofog 1'"
                              " --set='r_projectionhack 0' --set='r_shadeinterpolate 0' --set='r_yshearing 1'"
                              " --set='r_useindexedcolortextures 1'";
    for (const char* name : {"empty", "voxel"}) {
        const std::string mapArg = " --map=" + shellQuote(dir + "/" + name + ".map");
        const ToolResult soft = runTool(shellQuote(tool) + mapArg + pose +
                                        " --out=" + shellQuote(dir + "/" + name + "0.png") + " 2>&1");
        EXPECT_EQ(soft.status, 0) << soft.output;
        const ToolResult gl = runTool(shellQuote(tool) + mapArg + pose + prism +
                                      " --out=" + shellQuote(dir + "/" + name + "3.png") + " 2>&1");
        EXPECT_EQ(gl.status, 0) << gl.output;
    }
    const ToolResult result = runPython(dir, R"(
import sys
from PIL import Image
d = sys.argv[1]
def load(n):
    im = Image.open(d + "/" + n + ".png")
    return im.size, list(im.getdata())
(w, h), e0 = load("empty0"); _, v0 = load("voxel0"); _, e3 = load("empty3"); _, v3 = load("voxel3")
s0 = [a != b for a, b in zip(e0, v0)]
s3 = [a != b for a, b in zip(e3, v3)]
def near(s, i):
    x, y = i % w, i // w
    for dy in range(-2, 3):
        for dx in range(-2, 3):
            xx, yy = x + dx, y + dy
            if 0 <= xx < w and 0 <= yy < h and s[yy * w + xx]:
                return True
    return False
def edge(s, i):
    x, y = i % w, i // w
    for dy in range(-2, 3):
        for dx in range(-2, 3):
            xx, yy = x + dx, y + dy
            if not (0 <= xx < w and 0 <= yy < h) or s[yy * w + xx] != s[i]:
                return True
    return False
def box(s):
    rows = [i // w for i in range(w * h) if s[i]] or [-1]
    cols = [i % w for i in range(w * h) if s[i]] or [-1]
    return "%d %d %d %d" % (min(rows), max(rows), min(cols), max(cols))
outside = [i for i in range(w * h) if not near(s0, i) and not near(s3, i)]
same_out = sum(1 for i in outside if v0[i] == v3[i]) * 1000 // max(1, len(outside))
stray = sum(1 for i in range(w * h) if s0[i] != s3[i] and not (edge(s0, i) or edge(s3, i)))
both = [i for i in range(w * h) if s0[i] and s3[i]]
same_in = sum(1 for i in both if v0[i] == v3[i]) * 1000 // max(1, len(both))
colours0 = set(v0[i] for i in range(w * h) if s0[i])
known = sum(1 for i in range(w * h) if s3[i] and v3[i] in colours0) * 1000 // max(1, sum(s3))
print(same_out, stray, same_in, sum(s0), sum(s3), box(s0), box(s3), known, len(colours0))
)",
                                        shellQuote(dir));
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

struct VoxelComparison {
    int sameOutside = 0, stray = -1, sameInside = 0, area0 = 0, area3 = 0;
    int top0 = 0, bottom0 = 0, left0 = 0, right0 = 0, top3 = 0, bottom3 = 0, left3 = 0, right3 = 0;
    int knownColours3 = 0; // per mille of Prism's voxel pixels in a colour the software voxel shows
    int colours0 = 0;      // distinct colours of the software voxel
};

bool parse(const std::string& text, VoxelComparison* c) {
    return sscanf(text.c_str(), "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", &c->sameOutside, &c->stray,
                  &c->sameInside, &c->area0, &c->area3, &c->top0, &c->bottom0, &c->left0, &c->right0,
                  &c->top3, &c->bottom3, &c->left3, &c->right3, &c->knownColours3, &c->colours0) == 15;
}

// Both renderers put the pivot's layer at the sprite's z: with the pivot at the box's centre its lower
// half lies under the floor and is cut where it meets the floor, so the two silhouettes cover the same
// rows and columns (within a row of rounding).
TEST_F(VoxelRenderTest, PrismMeshMatchesTheSoftwareVoxel) {
    VoxelComparison c;
    const std::string text = renderBoth(tempDir(), 20 << 7);
    ASSERT_TRUE(parse(text, &c)) << text;
    SCOPED_TRACE(text);
    EXPECT_GT(c.area0, 300) << "the software renderer drew the voxel";
    EXPECT_GT(c.area3, 300) << "Prism drew the voxel";
    EXPECT_GE(c.sameOutside, 970);
    EXPECT_NEAR(c.top3, c.top0, 1);
    EXPECT_NEAR(c.bottom3, c.bottom0, 1);
    EXPECT_NEAR(c.left3, c.left0, 1);
    EXPECT_NEAR(c.right3, c.right0, 1);
}

// Where both cover, the colours agree: the software renderer and Prism show the same face of the box
// toward the camera, turned the same way. The camera stands close and between the box's top and the
// floor, so that the software slabs are drawn at their near edges and a voxel is many rows tall: the
// software renderer steps through a slab's colours in 16.16 steps from the slab's first whole row, which
// can put a colour boundary a row away from the exact one, and only a large voxel keeps that small.
TEST_F(VoxelRenderTest, PrismMeshColoursMatchTheSoftwareVoxel) {
    VoxelComparison c;
    const std::string text = renderBoth(tempDir(), 20 << 7, -200, -1000);
    ASSERT_TRUE(parse(text, &c)) << text;
    EXPECT_GT(c.area0, 3000) << text;
    EXPECT_EQ(c.stray, 0) << text;
    EXPECT_GE(c.sameInside, 900) << text;
}

// With the z pivot at the box's bottom, neither frame cuts the model at the floor. A voxel is 4 x yrepeat
// (64) z units tall in both, so the 20 voxels are 5120 z units; the software box stands on the floor,
// 4000 z units below the eye, and its near face is upright, so it spans 5120 / 4000 of the rows from the
// horizon (row 120 at horiz 100) down to the floor. Prism's box has the same rows and columns (within
// rounding) and stands on the floor too.
TEST_F(VoxelRenderTest, PrismAndSoftwareVoxelHaveTheSameSize) {
    VoxelComparison c;
    const std::string text = renderBoth(tempDir(), 20 << 8);
    ASSERT_TRUE(parse(text, &c)) << text;
    const int horizon = 120;
    const int belowHorizon = c.bottom0 + 1 - horizon;
    ASSERT_GT(belowHorizon, 20) << text;
    const int rows0 = c.bottom0 - c.top0 + 1, rows3 = c.bottom3 - c.top3 + 1;
    EXPECT_NEAR(rows0, belowHorizon * 5120.0 / 4000.0, 2) << text;
    EXPECT_NEAR(rows3, rows0, 2) << text;
    EXPECT_NEAR(c.top3, c.top0, 1) << text;
    EXPECT_NEAR(c.bottom3, c.bottom0, 1) << text;
    EXPECT_NEAR(c.right0 - c.left0, c.right3 - c.left3, 1) << text;
    EXPECT_NEAR(c.left0, c.left3, 1) << text;
    // The colours: Prism's mesh, drawn the indexed way, shows the box's palette colours that the software
    // voxel shows (its five, each a palette entry of its own), wherever it stands.
    EXPECT_EQ(c.colours0, 5) << text;
    EXPECT_GE(c.knownColours3, 980) << text;
}

// A voxel box whose upper half (the KVX file's first 8 layers) is one colour and lower half another, its z
// pivot a quarter of the way down, drawn by Prism upright and y-flipped (cstat 0x8), the camera level
// with it: the flipped box shows upside down, the colour of the upright box's top row at its bottom row and
// the other way round, over the same rows and columns: the box is turned over in the place it fills,
// wherever its pivot lies.
TEST_F(VoxelRenderTest, AYFlippedVoxelIsDrawnUpsideDown) {
    const std::string dir = tempDir();
    voxelWriteArt(dir);
    GenKvx kvx;
    GenVoxelLevel level = genkvx_box(8, 8, 16, {40});
    for (auto& column : level.columns)
        for (GenSlab& slab : column)
            for (size_t z = 8; z < slab.colours.size(); z++)
                slab.colours[z] = 200;
    level.zpivot = 4 << 8;
    kvx.levels.push_back(level);
    for (int i = 0; i < 256; i++) {
        kvx.palette[i * 3] = uint8_t(i & 63);
        kvx.palette[i * 3 + 1] = uint8_t((i >> 6) * 21);
        kvx.palette[i * 3 + 2] = uint8_t((i * 5) & 63);
    }
    ASSERT_EQ(genkvx_writeFile(dir + "/halves.kvx", kvx), 0);
    const std::string def = "voxel \"halves.kvx\" { tile 9 }\n";
    ASSERT_EQ(gen_writeFile(dir + "/voxel.def", std::vector<uint8_t>(def.begin(), def.end())), 0);
    GenMap map = genmap_boxRoom();
    for (auto& w : map.walls)
        w.picnum = 3;
    map.sectors[0].ceilingpicnum = 5;
    map.sectors[0].floorpicnum = 6;
    ASSERT_EQ(genmap_writeFile(dir + "/empty.map", map), 0);
    genmap_addSprite(map, 0, 200, 100, -6000, 9);
    ASSERT_EQ(genmap_writeFile(dir + "/upright.map", map), 0);
    map.sprites.back().cstat |= 0x8;
    ASSERT_EQ(genmap_writeFile(dir + "/flipped.map", map), 0);

    const std::string tool = std::string(OSTRAVEL_BINARY_DIR) + "/app/ostravel-render";
    const std::string pose = " --art=" + shellQuote(dir) + " --def=voxel.def" +
                             " --x=-900 --y=100 --z=-7000 --ang=0 --horiz=100 --width=320 --height=240"
                             " --set='r_voxels 1' --rendermode=3 --set='r_texfilter 0' --set='r_nofog 1'"
                             " --set='r_projectionhack 0' --set='r_shadeinterpolate 0'"
                             " --set='r_useindexedcolortextures 1'";
    for (const char* name : {"empty", "upright", "flipped"}) {
        const ToolResult r = runTool(shellQuote(tool) + " --map=" + shellQuote(dir + "/" + name + ".map") +
                                     pose + " --out=" + shellQuote(dir + "/" + name + ".png") + " 2>&1");
        ASSERT_EQ(r.status, 0) << r.output;
    }
    // Per frame: the silhouette's rows and columns, and the colours of its top and bottom rows at its
    // middle column.
    const ToolResult result = runPython(dir, R"(
import sys
from PIL import Image
d = sys.argv[1]
def load(n):
    im = Image.open(d + "/" + n + ".png").convert("RGB")
    return im.size, list(im.getdata())
(w, h), e = load("empty")
for name in ("upright", "flipped"):
    _, v = load(name)
    s = [i for i in range(w * h) if v[i] != e[i]]
    rows = [i // w for i in s]
    cols = [i % w for i in s]
    top, bottom, left, right = min(rows), max(rows), min(cols), max(cols)
    mid = (left + right) // 2
    a = v[(top + 1) * w + mid]
    b = v[(bottom - 1) * w + mid]
    print(top, bottom, left, right, "%02x%02x%02x" % a, "%02x%02x%02x" % b)
)",
                                        shellQuote(dir));
    ASSERT_EQ(result.status, 0) << result.output;
    int t[2], b[2], l[2], r[2];
    char topColour[2][8], bottomColour[2][8];
    ASSERT_EQ(sscanf(result.output.c_str(), "%d %d %d %d %7s %7s %d %d %d %d %7s %7s", &t[0], &b[0], &l[0],
                     &r[0], topColour[0], bottomColour[0], &t[1], &b[1], &l[1], &r[1], topColour[1],
                     bottomColour[1]),
              12)
        << result.output;
    EXPECT_GT(b[0] - t[0], 20) << result.output;
    EXPECT_STRNE(topColour[0], bottomColour[0]) << result.output;
    EXPECT_STREQ(topColour[1], bottomColour[0]) << result.output;
    EXPECT_STREQ(bottomColour[1], topColour[0]) << result.output;
    EXPECT_NEAR(l[1], l[0], 1) << result.output;
    EXPECT_NEAR(r[1], r[0], 1) << result.output;
    EXPECT_NEAR(t[1], t[0], 1) << result.output;
    EXPECT_NEAR(b[1], b[0], 1) << result.output;
}

// Renders `maps` (names of maps in `dir`, each with "empty" first) with the software renderer ("_0.png")
// and Prism ("_3.png") from (cameraX, 0, cameraZ) looking along +x, with the voxels of voxel.def.
void renderMaps(const std::string& dir, const std::vector<std::string>& maps, int32_t cameraX,
                int32_t cameraZ) {
    const std::string tool = std::string(OSTRAVEL_BINARY_DIR) + "/app/ostravel-render";
    const std::string pose = " --art=" + shellQuote(dir) + " --def=voxel.def --x=" + std::to_string(cameraX) +
                             " --y=0 --z=" + std::to_string(cameraZ) +
                             " --ang=0 --horiz=100 --width=320 --height=240"
                             " --set='r_voxels 1' --set='r_novoxmips 1'";
    const std::string prism = " --rendermode=3 --set='r_texfilter 0' --set='r_nofog 1'"
                              " --set='r_projectionhack 0' --set='r_shadeinterpolate 0' --set='r_yshearing 1'"
                              " --set='r_useindexedcolortextures 1'";
    for (const std::string& name : maps) {
        const std::string mapArg = " --map=" + shellQuote(dir + "/" + name + ".map");
        const ToolResult soft = runTool(shellQuote(tool) + mapArg + pose +
                                        " --out=" + shellQuote(dir + "/" + name + "_0.png") + " 2>&1");
        EXPECT_EQ(soft.status, 0) << soft.output;
        const ToolResult gl = runTool(shellQuote(tool) + mapArg + pose + prism +
                                      " --out=" + shellQuote(dir + "/" + name + "_3.png") + " 2>&1");
        EXPECT_EQ(gl.status, 0) << gl.output;
    }
}

// A box room with walls, floor and ceiling of their own tiles, and the voxel file `file` as tile 9's model.
GenMap voxelRoom(const std::string& dir, const std::string& file, const GenKvx& kvx) {
    voxelWriteArt(dir);
    EXPECT_EQ(genkvx_writeFile(dir + "/" + file, kvx), 0);
    const std::string def = "voxel \"" + file + "\" { tile 9 }\n";
    EXPECT_EQ(gen_writeFile(dir + "/voxel.def", std::vector<uint8_t>(def.begin(), def.end())), 0);
    GenMap map = genmap_boxRoom();
    for (auto& w : map.walls)
        w.picnum = 3;
    map.sectors[0].ceilingpicnum = 5;
    map.sectors[0].floorpicnum = 6;
    EXPECT_EQ(genmap_writeFile(dir + "/empty.map", map), 0);
    return map;
}

// Per frame pair: the silhouette (pixels that differ from the empty room) in each renderer.
struct Silhouette {
    int left = -1, right = -1, top = -1, bottom = -1;
    int markerLeft = -1, markerRight = -1, markerCount = 0; // pixels of palette colour 200
};

// Reads name_0.png and name_3.png against empty_*.png: per renderer the silhouette's columns and rows and
// where the marker colour (palette index 200) shows, and the per mille of pixels where both renderers
// cover that have the same colour.
bool measure(const std::string& dir, const std::string& name, Silhouette out[2], int* sameInside) {
    const ToolResult result = runPython(dir, R"(
import sys
from PIL import Image
d, name = sys.argv[1], sys.argv[2]
def load(n):
    im = Image.open(d + "/" + n + ".png").convert("RGB")
    return im.size, list(im.getdata())
c = (200 & 63, (200 >> 6) * 21, (200 * 5) & 63)
marker = tuple(v * 4 for v in c)
line, frames = [], []
for r in ("0", "3"):
    (w, h), e = load("empty_" + r)
    _, v = load(name + "_" + r)
    s = [i for i in range(w * h) if v[i] != e[i]]
    frames.append((v, set(s)))
    m = [i % w for i in s if v[i] == marker]
    rows = [i // w for i in s] or [-1]
    cols = [i % w for i in s] or [-1]
    line += [min(cols), max(cols), min(rows), max(rows), min(m or [-1]), max(m or [-1]), len(m)]
both = frames[0][1] & frames[1][1]
line.append(sum(1 for i in both if frames[0][0][i] == frames[1][0][i]) * 1000 // max(1, len(both)))
print(" ".join(str(x) for x in line))
)",
                                        shellQuote(dir) + " " + shellQuote(name));
    if (result.status != 0) return false;
    int n = 0;
    for (int r = 0; r < 2; r++) {
        Silhouette& s = out[r];
        int got = 0;
        if (sscanf(result.output.c_str() + n, "%d %d %d %d %d %d %d%n", &s.left, &s.right, &s.top, &s.bottom,
                   &s.markerLeft, &s.markerRight, &s.markerCount, &got) != 7)
            return false;
        n += got;
    }
    return sscanf(result.output.c_str() + n, "%d", sameInside) == 1;
}

// A voxel 6 wide in x, 16 in y and 12 tall, whose layer x = 5 (the +x face) is marked in colour 200 and
// the rest colour 40, hangs at the camera's height 600 units ahead of it, turned to 0, 512, 1024 and
// 1536. A model's y axis points along the sprite's angle and its x axis a quarter turn to the left of it
// (angle - 512, the software drawer's model angle ang + 1536), so the camera on the model's -x side sees:
// at 0 the -y face, 6 voxels across, the marked layer its leftmost column (toward map -y); at 512 the -x
// face, 16 across, no marker; at 1024 the +y face, the marked layer its rightmost column; at 1536 the
// marked +x face itself, 16 across. Both renderers show that, and the same pixels.
TEST_F(VoxelRenderTest, AnAsymmetricVoxelTurnsTheSameWayInBothRenderers) {
    const std::string dir = tempDir();
    GenKvx kvx;
    GenVoxelLevel level = genkvx_box(6, 16, 12, {40});
    for (int y = 0; y < 16; y++)
        for (uint8_t& colour : level.columns[size_t(5) * 16 + size_t(y)][0].colours)
            colour = 200;
    kvx.levels.push_back(level);
    for (int i = 0; i < 256; i++)
        paletteColour(i, &kvx.palette[i * 3]);
    GenMap map = voxelRoom(dir, "marked.kvx", kvx);
    genmap_addSprite(map, 0, 0, 0, -8192, 9);
    std::vector<std::string> names = {"empty"};
    const int angles[4] = {0, 512, 1024, 1536};
    for (int angle : angles) {
        map.sprites.back().ang = int16_t(angle);
        names.push_back("turned" + std::to_string(angle));
        ASSERT_EQ(genmap_writeFile(dir + "/" + names.back() + ".map", map), 0);
    }
    renderMaps(dir, names, -600, -8192);

    Silhouette s[4][2];
    for (int a = 0; a < 4; a++) {
        int same = 0;
        ASSERT_TRUE(measure(dir, names[size_t(a) + 1], s[a], &same)) << names[size_t(a) + 1];
        SCOPED_TRACE("angle " + std::to_string(angles[a]));
        for (int r = 0; r < 2; r++) {
            SCOPED_TRACE(r == 0 ? "software" : "Prism");
            const Silhouette& v = s[a][r];
            ASSERT_GT(v.right - v.left, 10);
            const int width = v.right - v.left + 1;
            switch (angles[a]) {
            case 0:
                EXPECT_GE(v.markerCount, 50);
                EXPECT_EQ(v.markerLeft, v.left);
                EXPECT_LT(v.markerRight, v.left + width / 3);
                break;
            case 1024:
                EXPECT_GE(v.markerCount, 50);
                EXPECT_EQ(v.markerRight, v.right);
                EXPECT_GT(v.markerLeft, v.right - width / 3);
                break;
            case 512:
                EXPECT_EQ(v.markerCount, 0);
                break;
            default:
                EXPECT_GE(v.markerCount, (width * (v.bottom - v.top + 1)) * 9 / 10);
            }
        }
        // The renderers agree on the silhouette, the marker and the colours.
        EXPECT_NEAR(s[a][1].left, s[a][0].left, 1);
        EXPECT_NEAR(s[a][1].right, s[a][0].right, 1);
        EXPECT_NEAR(s[a][1].top, s[a][0].top, 1);
        EXPECT_NEAR(s[a][1].bottom, s[a][0].bottom, 1);
        EXPECT_NEAR(s[a][1].markerLeft, s[a][0].markerLeft, 1);
        EXPECT_NEAR(s[a][1].markerRight, s[a][0].markerRight, 1);
        EXPECT_GE(same, 950);
    }
    // Narrow at 0 and 1024 (6 voxels across, the 16 running away from the camera), wide at 512 and 1536:
    // even with the nearer face of the narrow view larger on screen, more than twice as wide.
    for (int r = 0; r < 2; r++)
        for (int narrow : {0, 2})
            for (int wide : {1, 3})
                EXPECT_GT(s[wide][r].right - s[wide][r].left + 1,
                          2 * (s[narrow][r].right - s[narrow][r].left + 1))
                    << r << " " << angles[narrow] << " " << angles[wide];
}

// A voxel box and a face sprite of the same height (2560 z units, the box's near face at the sprite's
// depth) standing on the floor cover the same rows in each renderer: seen from below the box's top (both
// edges), from above it and from high above (the near face's bottom edge on the floor).
TEST_F(VoxelRenderTest, AVoxelCoversTheRowsOfAFaceSpriteOfItsHeight) {
    const std::string dir = tempDir();
    GenKvx kvx;
    GenVoxelLevel level = genkvx_box(10, 10, 10, {40});
    level.zpivot = 10 << 8; // the box's bottom at the sprite's z
    kvx.levels.push_back(level);
    for (int i = 0; i < 256; i++)
        paletteColour(i, &kvx.palette[i * 3]);
    GenMap map = voxelRoom(dir, "box.kvx", kvx);
    // 10 voxels of 12.8 map units at xrepeat 64: the near face 64 units before the centre, at x = 110.
    genmap_addSprite(map, 0, 174, 0, 0, 9);
    ASSERT_EQ(genmap_writeFile(dir + "/voxel.map", map), 0);
    // Tile 2 is 16 texels high: at yrepeat 40 that is 16 * 40 * 4 = 2560 z units, ten voxels of 256.
    map.sprites.back().x = 110;
    map.sprites.back().picnum = 2;
    map.sprites.back().yrepeat = 40;
    ASSERT_EQ(genmap_writeFile(dir + "/face.map", map), 0);
    for (const int cameraZ : {-1000, -4000, -9000}) {
        SCOPED_TRACE("camera z " + std::to_string(cameraZ));
        renderMaps(dir, {"empty", "voxel", "face"}, -900, cameraZ);
        Silhouette voxel[2], face[2];
        int same = 0;
        ASSERT_TRUE(measure(dir, "voxel", voxel, &same));
        ASSERT_TRUE(measure(dir, "face", face, &same));
        for (int r = 0; r < 2; r++) {
            SCOPED_TRACE(r == 0 ? "software" : "Prism");
            ASSERT_GT(face[r].bottom - face[r].top, 15);
            EXPECT_EQ(voxel[r].bottom, face[r].bottom);
            // From above, the top face shows over the near face's top edge; from below, the edges agree.
            if (cameraZ > -2560) {
                EXPECT_EQ(voxel[r].top, face[r].top);
            }
        }
    }
}

} // namespace
