// The ART writer checked against a Python reading of the file layout.

#include "tests/support/fixture.h"
#include "tests/tools/gen_python.h"
#include "tools/gen/gen.h"

namespace {

// Builds small sets of tiles in memory and compares what the writer makes of them with values
// worked out in the tests. For the layout test, readBack writes the file, runs the script on it
// and turns the printed names and values into a map. The script counts tiles as last - first + 1,
// not from the count field, and moves past the pixels of each present tile, so a misplaced byte
// shows up in the later offsets or in the trailing count. The other tests call the packing and
// layout functions directly and look at single bytes.
const char* artReaderScript = R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
pos = 0
magic = data[:8] == b'QUARNART'
if magic:
    pos = 8
version, count, first, last = struct.unpack_from('<iiii', data, pos)
pos += 16
n = last - first + 1
widths = struct.unpack_from('<%dh' % n, data, pos); pos += 2 * n
heights = struct.unpack_from('<%dh' % n, data, pos); pos += 2 * n
anims = struct.unpack_from('<%dI' % n, data, pos); pos += 4 * n
print('magic', int(magic)); print('version', version); print('count', count)
print('first', first); print('last', last)
for i in range(n):
    w, h = widths[i], heights[i]
    print('tile.%d.width' % i, w); print('tile.%d.height' % i, h); print('tile.%d.anim' % i, anims[i])
    print('tile.%d.offset' % i, pos)
    if w > 0 and h > 0:
        pixels = data[pos:pos + w * h]
        pos += w * h
        # A pixel (x, y) of a column-major tile.
        print('tile.%d.topright' % i, pixels[(w - 1) * h])
        print('tile.%d.bottomleft' % i, pixels[h - 1])
        print('tile.%d.sum' % i, sum(pixels))
print('trailing', len(data) - pos)
)PY";

class GenArtTest : public OstravelTest {
protected:
    // EXPECT is used because the ASSERT macros return void and cannot stand in a method that
    // returns a map. After a failed run the test goes on, and lookups with [] read missing names
    // as 0.
    std::map<std::string, long long> readBack(const GenArt& art) {
        std::string path = tempDir() + "/tiles000.art";
        EXPECT_EQ(genart_writeFile(path, art), 0);
        const ToolResult run = runPython(tempDir(), artReaderScript, shellQuote(path));
        EXPECT_EQ(run.status, 0) << run.output;
        return gen_parseValues(run.output);
    }
};

} // namespace

// Bit layout of the animation word: frames 0-5, type 6-7, x offset 8-15, y offset 16-23, speed 24-27.
TEST_F(GenArtTest, AnimationWordPacksEachFieldIntoItsBits) {
    // 5 | 2 << 6 gives 0x85, -3 becomes 0xFD in bits 8-15, 4 goes to bits 16-23 and 9 to bits
    // 24-27.
    EXPECT_EQ(genart_animWord(5, 2, -3, 4, 9), 0x0904FD85u);
    EXPECT_EQ(genart_animWord(63, 3, 127, -128, 15), 0x0F807FFFu);
    EXPECT_EQ(genart_animWord(64, 4, 256, 256, 16), 0u); // every value cut to its field
}

TEST_F(GenArtTest, ColumnMajorOrderRunsDownEachColumn) {
    // 3 wide, 2 high: rows {1 2 3} {4 5 6}.
    EXPECT_EQ(genart_columnMajor(3, 2, {1, 2, 3, 4, 5, 6}), (std::vector<uint8_t>{1, 4, 2, 5, 3, 6}));
    GenTile tile = genart_patternTile(3, 2, 10);
    // Pixel (x, y) = 10 + 7x + 13y, column by column.
    EXPECT_EQ(tile.pixels, (std::vector<uint8_t>{10, 23, 17, 30, 24, 37}));
}

TEST_F(GenArtTest, FileHoldsTablesThenPixelsOfPresentTiles) {
    for (bool magic : {false, true}) {
        SCOPED_TRACE(magic);
        GenArt art;
        art.magic = magic;
        art.firstTile = 100;
        art.tiles.push_back(genart_patternTile(4, 3, 1, genart_animWord(2, 1, -1, 1, 3)));
        art.tiles.push_back(GenTile{0, 7, 0x12345678, {}}); // absent: zero width
        art.tiles.push_back(genart_patternTile(2, 5, 200));
        auto values = readBack(art);
        // The optional magic, four 32-bit header fields, then 2 + 2 + 4 table bytes for each of
        // the three tiles.
        size_t header = (magic ? 8 : 0) + 16 + 3 * 8;
        EXPECT_EQ(values["magic"], magic);
        EXPECT_EQ(values["version"], 1);
        EXPECT_EQ(values["count"], 3);
        EXPECT_EQ(values["first"], 100);
        EXPECT_EQ(values["last"], 102);
        EXPECT_EQ(values["tile.0.anim"], genart_animWord(2, 1, -1, 1, 3));
        EXPECT_EQ(values["tile.1.anim"], 0x12345678);
        EXPECT_EQ(values["tile.1.height"], 7);
        EXPECT_EQ(values["tile.0.offset"], (long long)header);
        // Tile 0 is 4 x 3, so 12 pixel bytes come first.
        EXPECT_EQ(values["tile.2.offset"], (long long)header + 12); // the absent tile has no pixels
        // Pattern 1 + 7x + 13y: top-right (3, 0) = 22, bottom-left (0, 2) = 27.
        EXPECT_EQ(values["tile.0.topright"], 22);
        EXPECT_EQ(values["tile.0.bottomleft"], 27);
        EXPECT_EQ(values["tile.2.topright"], 207);
        EXPECT_EQ(values["trailing"], 0);
    }
}

TEST_F(GenArtTest, HeaderFieldsCanBeMadeBad) {
    GenArt art;
    art.firstTile = 10;
    art.tiles.push_back(genart_patternTile(1, 1));
    art.version = 2;
    // Goes into the header in place of the real number of tiles, which is 1.
    art.countField = 99;
    std::vector<uint8_t> bytes = genart_write(art);
    // The single-tile layout: version, count, first, last, width, height, anim, pixels from 24.
    ASSERT_EQ(bytes.size(), 25u);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[4], 99);
    EXPECT_EQ(bytes[8], 10);
    EXPECT_EQ(bytes[12], 10);
    EXPECT_EQ(bytes[16], 1);
    EXPECT_EQ(bytes[18], 1);
    art.lastTile = 9; // reversed range; the tables still hold one tile
    bytes = genart_write(art);
    EXPECT_EQ(bytes[12], 9);
    EXPECT_EQ(bytes.size(), 25u);
    // Short pixel data is padded, long data cut.
    GenArt padded;
    padded.tiles.push_back(GenTile{2, 2, 0, {5}});
    padded.tiles.push_back(GenTile{1, 1, 0, {6, 7, 8}});
    bytes = genart_write(padded);
    // The 2 x 2 tile fills four bytes with its single 5 and three zeros; the 1 x 1 tile keeps only
    // the 6.
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 5, bytes.end()), (std::vector<uint8_t>{5, 0, 0, 0, 6}));
}
