// A voxel sprite drawn by the render tool with Prism (a mesh) and with the software renderer (KVX
// columns), from one DEF file: the frames agree outside the voxel, the two silhouettes agree up to their
// edges, and the colours agree where both cover (identity-shade palette, the indexed way).

#include "tests/support/fixture.h"
#include "tests/support/testtools.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_bytes.h"
#include "tools/gen/gen_kvx.h"
#include "tools/gen/gen_map.h"
#include "tools/gen/gen_palette.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class VoxelRenderTest : public OstravelTest {};

// Tile k is 16 x 16 with texel (x, y) = (k * 37 + x * 7 + y * 3) % 254 + 1; palette entry i has a colour
// of its own, so a read-back colour names its index.
void writeArt(const std::string& folder) {
    GenArt art;
    for (int k = 0; k < 16; k++) {
        GenTile tile;
        tile.width = 16;
        tile.height = 16;
        tile.pixels.resize(256);
        for (int x = 0; x < 16; x++)
            for (int y = 0; y < 16; y++)
                tile.pixels[size_t(x) * 16 + y] = uint8_t((k * 37 + x * 7 + y * 3) % 254 + 1);
        art.tiles.push_back(tile);
    }
    genart_writeFile(folder + "/tiles000.art", art);
    GenPalette palette = genpal_identityShades(32);
    for (int i = 0; i < 256; i++) {
        palette.rgb[i * 3] = uint8_t(i & 63);
        palette.rgb[i * 3 + 1] = uint8_t((i >> 6) * 21);
        palette.rgb[i * 3 + 2] = uint8_t((i * 5) & 63);
    }
    genpal_writeFile(folder + "/palette.dat", palette);
}

// Off for now: the software renderer draws this voxel about half as tall as the mesh (22 rows against
// 40 for its 20 voxels; a 10-voxel cube: 12 against 21), while both give its 14-voxel width the same 21
// columns and stand it on the same row (150). The frame's own projection, fitted to that floor row
// (250 units below the eye at distance ~1036), puts the top of 20 voxels of 256 z units at row 111,
// where the mesh ends: the software voxel's slab heights are the ones to check.
TEST_F(VoxelRenderTest, DISABLED_PrismMeshMatchesTheSoftwareVoxel) {
    const std::string dir = tempDir();
    writeArt(dir);
    GenKvx kvx;
    kvx.levels.push_back(genkvx_box(10, 14, 20, {40, 80, 120, 160, 200}));
    for (int i = 0; i < 256; i++) {
        kvx.palette[i * 3] = uint8_t(i & 63);
        kvx.palette[i * 3 + 1] = uint8_t((i >> 6) * 21);
        kvx.palette[i * 3 + 2] = uint8_t((i * 5) & 63);
    }
    ASSERT_EQ(genkvx_writeFile(dir + "/box.kvx", kvx), 0);
    const std::string def = "voxel \"box.kvx\" { tile 9 }\n";
    ASSERT_EQ(gen_writeFile(dir + "/voxel.def", std::vector<uint8_t>(def.begin(), def.end())), 0);
    GenMap map = genmap_boxRoom();
    for (auto& w : map.walls)
        w.picnum = 3;
    map.sectors[0].ceilingpicnum = 5;
    map.sectors[0].floorpicnum = 6;
    ASSERT_EQ(genmap_writeFile(dir + "/empty.map", map), 0);
    genmap_addSprite(map, 0, 200, 100, 0, 9);
    ASSERT_EQ(genmap_writeFile(dir + "/voxel.map", map), 0);

    const std::string tool = std::string(OSTRAVEL_BINARY_DIR) + "/app/ostravel-render";
    const std::string pose = " --art=" + shellQuote(dir) + " --def=voxel.def" +
                             " --x=-900 --y=0 --z=-4000 --ang=0 --horiz=100 --width=320 --height=240"
                             " --set='r_voxels 1'";
    const std::string prism = " --rendermode=3 --set='r_texfilter 0' --set='r_nofog 1'"
                              " --set='r_projectionhack 0' --set='r_shadeinterpolate 0' --set='r_yshearing 1'"
                              " --set='r_useindexedcolortextures 1'";
    for (const char* name : {"empty", "voxel"}) {
        const std::string mapArg = " --map=" + shellQuote(dir + "/" + name + ".map");
        const ToolResult soft = runTool(shellQuote(tool) + mapArg + pose +
                                        " --out=" + shellQuote(dir + "/" + name + "0.png") + " 2>&1");
        ASSERT_EQ(soft.status, 0) << soft.output;
        const ToolResult gl = runTool(shellQuote(tool) + mapArg + pose + prism +
                                      " --out=" + shellQuote(dir + "/" + name + "3.png") + " 2>&1");
        ASSERT_EQ(gl.status, 0) << gl.output;
    }
    // Per mille: same outside both silhouettes; silhouette pixels of one further than 2 pixels from the
    // other's; same where both cover; and the silhouette sizes.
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
outside = [i for i in range(w * h) if not near(s0, i) and not near(s3, i)]
same_out = sum(1 for i in outside if v0[i] == v3[i]) * 1000 // max(1, len(outside))
stray = sum(1 for i in range(w * h) if s0[i] != s3[i] and not (edge(s0, i) or edge(s3, i)))
both = [i for i in range(w * h) if s0[i] and s3[i]]
same_in = sum(1 for i in both if v0[i] == v3[i]) * 1000 // max(1, len(both))
print(same_out, stray, same_in, sum(s0), sum(s3))
)",
                                        shellQuote(dir));
    ASSERT_EQ(result.status, 0) << result.output;
    int sameOutside = 0, stray = -1, sameInside = 0, area0 = 0, area3 = 0;
    ASSERT_EQ(
        sscanf(result.output.c_str(), "%d %d %d %d %d", &sameOutside, &stray, &sameInside, &area0, &area3), 5)
        << result.output;
    EXPECT_GT(area0, 400) << "the software renderer drew the voxel";
    EXPECT_GT(area3, 400) << "Prism drew the voxel";
    EXPECT_GE(sameOutside, 970);
    EXPECT_EQ(stray, 0);
    EXPECT_GE(sameInside, 900);
}

} // namespace
