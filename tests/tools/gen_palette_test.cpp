// The palette writer checked against a Python reading of both layouts.

#include "tests/support/fixture.h"
#include "tests/tools/gen_python.h"
#include "tools/gen/gen.h"

namespace {

// Reads either layout and prints one "key value" line per finding, which gen_parseValues turns
// into a map. The file size picks the layout: the newer one takes 66306 bytes before any shades,
// so it can't be 41600 long. The old triangle stores each pair a < b once and no diagonal, so the
// reader mirrors the pairs and fills in table[a][a] itself. For that layout "symmetric" and
// "diagonal" therefore hold by construction and say nothing about the writer.
const char* paletteReaderScript = R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
print('size', len(data))
pal = data[:768]
print('maxcomponent', max(pal))
if len(data) == 41600:
    shades = 32
    pos = 768
    shade = data[pos:pos + 32 * 256]; pos += 32 * 256
    table = [[0] * 256 for _ in range(256)]
    for a in range(256):
        table[a][a] = a
    for a in range(255):
        for b in range(a + 1, 256):
            table[a][b] = table[b][a] = data[pos]
            pos += 1
    trans = bytes(v for row in table for v in row)
else:
    shades, = struct.unpack_from('<h', data, 768)
    pos = 770
    shade = data[pos:pos + shades * 256]; pos += shades * 256
    trans = data[pos:pos + 65536]; pos += 65536
    if data[pos:pos + 12] == b'MoreBlendTab':
        pos += 12
        n = data[pos]; pos += 1
        print('extratables', n)
        for i in range(n):
            print('extra.%d.number' % i, data[pos])
            print('extra.%d.sum' % i, sum(data[pos + 1:pos + 1 + 65536]))
            pos += 1 + 65536
        if pos < len(data):
            print('lognumalphatabs', data[pos]); pos += 1
print('shades', shades)
print('trailing', len(data) - pos)
# Properties of the default palette: shade 0 is the identity, the last shade turns everything into a
# black entry, the translucency table is symmetric with an identity diagonal.
print('shade0identity', int(all(shade[i] == i for i in range(256))))
last = shade[(shades - 1) * 256:shades * 256]
print('lastshadeblack', int(all(pal[3 * c:3 * c + 3] == b'\0\0\0' for c in last)))
print('symmetric', int(all(trans[a * 256 + b] == trans[b * 256 + a] for a in range(256) for b in range(256))))
print('diagonal', int(all(trans[a * 257] == a for a in range(256))))
print('transsum', sum(trans))
)PY";

class GenPaletteTest : public OstravelTest {
protected:
    // Each call overwrites the same palette.dat in the test's folder. The checks are EXPECT
    // because ASSERT can't be used in a function that returns a value; after a failed script the
    // map holds whatever was printed before it stopped.
    std::map<std::string, long long> readBack(const std::vector<uint8_t>& bytes) {
        std::string path = tempDir() + "/palette.dat";
        EXPECT_EQ(gen_writeFile(path, bytes), 0);
        const ToolResult run = runPython(tempDir(), paletteReaderScript, shellQuote(path));
        EXPECT_EQ(run.status, 0) << run.output;
        return gen_parseValues(run.output);
    }
};

long long sum(const std::vector<uint8_t>& bytes) {
    long long total = 0;
    for (uint8_t b : bytes)
        total += b;
    return total;
}

} // namespace

TEST_F(GenPaletteTest, CurrentLayoutHoldsShadesAndTranslucency) {
    // Two shades is the smallest table in which the identity shade and the black shade are
    // different rows.
    for (int shades : {32, 64, 2}) {
        SCOPED_TRACE(shades);
        GenPalette palette = genpal_default(shades);
        auto values = readBack(genpal_write(palette));
        // Palette, 16-bit shade count, shade rows, full translucency table: 74498 bytes for 32
        // shades.
        EXPECT_EQ(values["size"], 768 + 2 + shades * 256 + 65536);
        EXPECT_EQ(values["shades"], shades);
        EXPECT_LE(values["maxcomponent"], 63);
        EXPECT_EQ(values["shade0identity"], 1);
        EXPECT_EQ(values["lastshadeblack"], 1);
        EXPECT_EQ(values["symmetric"], 1);
        EXPECT_EQ(values["diagonal"], 1);
        EXPECT_EQ(values["trailing"], 0);
        // Looked up with count because operator[] would give 0 both for a missing key and for an
        // empty table list.
        EXPECT_EQ(values.count("extratables"), 0u);
    }
}

TEST_F(GenPaletteTest, OldLayoutIs41600BytesWithATriangle) {
    GenPalette palette = genpal_default();
    std::vector<uint8_t> bytes = genpal_writeOld(palette);
    // 768 palette bytes + 32 * 256 shade bytes + 255 * 256 / 2 = 32640 triangle bytes.
    EXPECT_EQ(bytes.size(), 41600u);
    auto values = readBack(bytes);
    EXPECT_EQ(values["shades"], 32);
    EXPECT_EQ(values["shade0identity"], 1);
    EXPECT_EQ(values["lastshadeblack"], 1);
    // The triangle completed by the reader gives back the whole symmetric table.
    EXPECT_EQ(values["transsum"], sum(palette.translucency));
    EXPECT_EQ(values["trailing"], 0);
}

TEST_F(GenPaletteTest, ExtraTablesAndAlphaLevelsFollowTheMarker) {
    GenPalette palette = genpal_default();
    palette.extraTables.push_back({7, std::vector<uint8_t>(65536, 1)});
    palette.extraTables.push_back({200, std::vector<uint8_t>(10, 2)}); // padded with zeros
    palette.lognumalphatabs = 5;
    auto values = readBack(genpal_write(palette));
    EXPECT_EQ(values["extratables"], 2);
    EXPECT_EQ(values["extra.0.number"], 7);
    EXPECT_EQ(values["extra.0.sum"], 65536);
    EXPECT_EQ(values["extra.1.number"], 200);
    // Ten bytes of 2; the padding adds nothing to the sum. A table written short would shift the
    // alpha byte and break the checks below.
    EXPECT_EQ(values["extra.1.sum"], 20);
    EXPECT_EQ(values["lognumalphatabs"], 5);
    EXPECT_EQ(values["trailing"], 0);

    // The alpha byte alone still needs the marker and an empty table list before it.
    GenPalette alphaOnly = genpal_default();
    alphaOnly.lognumalphatabs = 8;
    values = readBack(genpal_write(alphaOnly));
    // A missing key would read as 0 too; the next check settles it, since the script prints the
    // alpha value only after finding the marker.
    EXPECT_EQ(values["extratables"], 0);
    EXPECT_EQ(values["lognumalphatabs"], 8);
    EXPECT_EQ(values["trailing"], 0);
}
