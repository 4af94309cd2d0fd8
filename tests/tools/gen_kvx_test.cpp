// The KVX writer checked against a Python reading of the file layout: the level sizes, the offset
// tables, and the slabs of every column, which must fill their columns exactly.

#include "tests/support/fixture.h"
#include "tests/tools/gen_python.h"
#include "tools/gen/gen.h"

namespace {

// Writes a model of two levels and a palette, reads it back in Python and compares sizes and
// totals for each level. The script steps from level to level by the stored byte count n until it
// reaches the last 768 bytes, the palette. Inside a level it walks each column from its own offset
// to the next one, taking 3 + zleng bytes per slab, and notes whether the walk ends exactly there.
// Slab, voxel and colour totals then show whether the contents match as well as the structure.
const char* kvxReaderScript = R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
pos = 0
end = len(data) - 768
level = 0
while pos < end:
    n, = struct.unpack_from('<i', data, pos)
    base = pos + 4
    xsiz, ysiz, zsiz, px, py, pz = struct.unpack_from('<6i', data, base)
    xoff = struct.unpack_from('<%di' % (xsiz + 1), data, base + 24)
    xyoff = struct.unpack_from('<%dh' % (xsiz * (ysiz + 1)), data, base + 24 + 4 * (xsiz + 1))
    slabs = voxels = colours = 0
    exact = 1
    for x in range(xsiz):
        for y in range(ysiz):
            at = base + 24 + xoff[x] + xyoff[x * (ysiz + 1) + y]
            stop = base + 24 + xoff[x] + xyoff[x * (ysiz + 1) + y + 1]
            while at < stop:
                ztop, zleng, cull = data[at], data[at + 1], data[at + 2]
                slabs += 1; voxels += zleng; colours += sum(data[at + 3:at + 3 + zleng])
                at += 3 + zleng
            exact &= int(at == stop)
    print('level.%d.n' % level, n)
    print('level.%d.size' % level, xsiz * 1000000 + ysiz * 1000 + zsiz)
    print('level.%d.slabs' % level, slabs)
    print('level.%d.voxels' % level, voxels)
    print('level.%d.colours' % level, colours)
    print('level.%d.exact' % level, exact)
    print('level.%d.end' % level, int(base + 24 + xoff[xsiz] == base + n))
    pos = base + n
    level += 1
print('levels', level)
print('palettesum', sum(data[end:]))
print('trailing', len(data) - pos - 768)
)PY";

class GenKvxTest : public OstravelTest {};

TEST_F(GenKvxTest, LevelsAndSlabsReadBackInPython) {
    GenKvx kvx;
    kvx.levels.push_back(genkvx_box(4, 3, 5, {10, 20, 30}));
    // Four columns of one voxel each. Emptying one and adding a slab of three to another leaves 4
    // - 1 + 1 = 4 slabs and 4 - 1 + 3 = 6 voxels.
    GenVoxelLevel sparse = genkvx_box(2, 2, 1, {7});
    sparse.columns[1].clear();                      // an empty column
    sparse.columns[3].push_back({4, 0, {1, 2, 3}}); // a second slab in a column
    kvx.levels.push_back(sparse);
    for (int i = 0; i < 768; i++)
        kvx.palette[i] = uint8_t(i % 64);
    const std::string path = tempDir() + "/box.kvx";
    ASSERT_EQ(genkvx_writeFile(path, kvx), 0);
    const ToolResult run = runPython(tempDir(), kvxReaderScript, shellQuote(path));
    ASSERT_EQ(run.status, 0) << run.output;
    auto values = gen_parseValues(run.output);
    EXPECT_EQ(values["levels"], 2);
    // The script packs the three sizes into one number, x * 1000000 + y * 1000 + z.
    EXPECT_EQ(values["level.0.size"], 4003005);
    EXPECT_EQ(values["level.0.slabs"], 12);
    EXPECT_EQ(values["level.0.voxels"], 60);
    // The box cycles through its three colours along x + y + z: remainder 0 gives 10, 1 gives 20
    // and 2 gives 30.
    long long colours = 0;
    for (int x = 0; x < 4; x++)
        for (int y = 0; y < 3; y++)
            for (int z = 0; z < 5; z++)
                colours += (x + y + z) % 3 * 10 + 10;
    EXPECT_EQ(values["level.0.colours"], colours);
    EXPECT_EQ(values["level.1.slabs"], 4);
    EXPECT_EQ(values["level.1.voxels"], 6);
    // Three voxels of colour 7 remain, and the added slab brings 1 + 2 + 3.
    EXPECT_EQ(values["level.1.colours"], 7 * 3 + 6);
    EXPECT_EQ(values["level.0.exact"], 1);
    EXPECT_EQ(values["level.1.exact"], 1);
    EXPECT_EQ(values["level.0.end"], 1); // the last x offset points at the level's end
    EXPECT_EQ(values["level.1.end"], 1);
    // 24 bytes of sizes and pivot, 5 x offsets of 4 bytes, 4 * 4 column offsets of 2 bytes, and 12
    // slabs with 3 header bytes and 5 colours: 172 in all.
    EXPECT_EQ(values["level.0.n"], 24 + 4 * 5 + 2 * 4 * 4 + 12 * (3 + 5));
    EXPECT_EQ(values["trailing"], 0);
    // Past the first level's count and its 172 bytes, then past the second level's own count: 180.
    EXPECT_EQ(genkvx_levelOffset(kvx, 1), size_t(4 + values["level.0.n"] + 4));

    // No levels: the palette alone.
    GenKvx empty;
    EXPECT_EQ(genkvx_write(empty).size(), 768u);
}

} // namespace
