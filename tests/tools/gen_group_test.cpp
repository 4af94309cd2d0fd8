// The group-file writers checked against Python readings of the GRP and .ssi layouts.

#include "tests/support/fixture.h"
#include "tests/tools/gen_python.h"
#include "tools/gen/gen.h"

namespace {

// Writes the same four entries as a GRP and as an .ssi file and compares names, lengths, offsets
// and byte sums. readBack takes the script as a parameter, so both formats share the path from
// bytes to file to Python to a map of values. Neither directory stores offsets: the scripts start
// behind the directory and add up the lengths, so a wrong length moves every later entry and the
// trailing count. Tests of forced or replaced bytes look into the written vector instead.
const char* grpReaderScript = R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
print('magicok', int(data[:12] == b'Quendravilix'))
n, = struct.unpack_from('<i', data, 12)
print('entries', n)
pos = 16 + 16 * n
for i in range(n):
    raw = data[16 + 16 * i:28 + 16 * i]
    length, = struct.unpack_from('<i', data, 28 + 16 * i)
    name = raw.split(b'\0')[0].decode('ascii')
    print('entry.%d.%s.length' % (i, name), length)
    print('entry.%d.%s.offset' % (i, name), pos)
    print('entry.%d.%s.sum' % (i, name), sum(data[pos:pos + length]))
    pos += length
print('trailing', len(data) - pos)
)PY";

// Each header text is a length byte followed by a field of fixed size. text() returns the length
// byte and clears zerosok if anything but zero follows the text inside its field; the directory
// loop does the same for the bytes of an entry from 17 on. Name lengths are held to 12, the size
// of the name field, so a larger length byte cannot pull the entry's length into the name.
const char* ssiReaderScript = R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
version, n = struct.unpack_from('<ii', data, 0)
print('version', version); print('entries', n)
pos = 8
zerosok = 1
def text(size):
    global pos, zerosok
    length = data[pos]
    field = data[pos + 1:pos + 1 + size]
    if any(field[length:]):
        zerosok = 0
    pos += 1 + size
    return length
print('titlelength', text(32))
if version == 2:
    print('secondlength', text(12))
for i in range(3):
    print('text%dlength' % i, text(70))
print('directory', pos)
start = pos + 121 * n
for i in range(n):
    e = data[pos:pos + 121]
    namelength = min(e[0], 12)
    name = e[1:1 + namelength].decode('ascii')
    length, = struct.unpack_from('<i', e, 13)
    if any(e[17:]):
        zerosok = 0
    print('entry.%d.%s.length' % (i, name), length)
    print('entry.%d.%s.offset' % (i, name), start)
    print('entry.%d.%s.sum' % (i, name), sum(data[start:start + length]))
    start += length
    pos += 121
print('zerosok', zerosok)
print('trailing', len(data) - start)
)PY";

class GenGroupTest : public OstravelTest {
protected:
    // The keys contain the entry's index and its name as read from the file, so a damaged name
    // makes the lookup miss and read 0.
    std::map<std::string, long long> readBack(const std::vector<uint8_t>& bytes, const char* script) {
        std::string path = tempDir() + "/test.grp";
        EXPECT_EQ(gen_writeFile(path, bytes), 0);
        const ToolResult run = runPython(tempDir(), script, shellQuote(path));
        EXPECT_EQ(run.status, 0) << run.output;
        return gen_parseValues(run.output);
    }
    // Lengths 5, 2, 0 and 3. The second name fills its 12-byte field completely, and the empty
    // third entry must take up a directory slot but no data.
    std::vector<GenGroupEntry> entries() {
        return {gengroup_textEntry("A.TXT", "hello"), gengroup_textEntry("TWELVECHARS!", "xy"),
                GenGroupEntry{"EMPTY.DAT", {}}, GenGroupEntry{"BYTES.BIN", {200, 100, 50}}};
    }
};

} // namespace

TEST_F(GenGroupTest, GrpDirectoryThenDataInOrder) {
    auto values = readBack(gengroup_writeGrp(entries()), grpReaderScript);
    EXPECT_EQ(values["magicok"], 1);
    EXPECT_EQ(values["entries"], 4);
    // 16 bytes of magic and count plus 4 entries of 16 bytes.
    EXPECT_EQ(gengroup_grpDataStart(4), 80);
    EXPECT_EQ(values["entry.0.A.TXT.offset"], 80);
    EXPECT_EQ(values["entry.0.A.TXT.length"], 5);
    EXPECT_EQ(values["entry.0.A.TXT.sum"], 'h' + 'e' + 'l' + 'l' + 'o');
    // All twelve name bytes used: no NUL in the field.
    EXPECT_EQ(values["entry.1.TWELVECHARS!.offset"], 85);
    EXPECT_EQ(values["entry.2.EMPTY.DAT.length"], 0);
    // 80 + 5 + 2 + 0: the empty entry does not move the data behind it.
    EXPECT_EQ(values["entry.3.BYTES.BIN.offset"], 87);
    EXPECT_EQ(values["entry.3.BYTES.BIN.sum"], 350);
    EXPECT_EQ(values["trailing"], 0);
}

TEST_F(GenGroupTest, GrpWithNoEntriesIsSixteenBytes) {
    std::vector<uint8_t> bytes = gengroup_writeGrp({});
    EXPECT_EQ(bytes.size(), 16u);
    auto values = readBack(bytes, grpReaderScript);
    EXPECT_EQ(values["entries"], 0);
    EXPECT_EQ(gengroup_writeGrp({}, "NotAGroup").at(9), 0); // replaced magic, NUL-padded
    // A name longer than the field is cut to 12 characters.
    values = readBack(gengroup_writeGrp({gengroup_textEntry("THIRTEENCHARS", "z")}), grpReaderScript);
    EXPECT_EQ(values["entry.0.THIRTEENCHAR.length"], 1);
}

TEST_F(GenGroupTest, SsiVersionsOneAndTwo) {
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        GenSsiHeader header;
        header.version = version;
        header.title = "Title";
        header.secondText = "Second";
        header.texts[1] = "Middle text";
        auto values = readBack(gengroup_writeSsi(entries(), header), ssiReaderScript);
        // Version 1: 8 + 33 for the title + 3 * 71 for the texts = 254. Version 2 adds a second
        // text of 1 + 12 bytes, giving 267.
        int64_t start = version == 1 ? 254 : 267;
        EXPECT_EQ(values["version"], version);
        EXPECT_EQ(values["entries"], 4);
        EXPECT_EQ(values["directory"], version == 1 ? 254 - 0 : 267 - 0);
        EXPECT_EQ(values["titlelength"], 5);
        // count() and not [], which would insert the missing key and hide that version 1 has no
        // such text.
        EXPECT_EQ(values.count("secondlength"), version == 2 ? 1u : 0u);
        EXPECT_EQ(values["text1length"], 11);
        EXPECT_EQ(gengroup_ssiDataStart(version, 4), start + 4 * 121);
        EXPECT_EQ(values["entry.0.A.TXT.offset"], start + 4 * 121);
        EXPECT_EQ(values["entry.1.TWELVECHARS!.length"], 2);
        // The entries before it hold 5 + 2 + 0 = 7 bytes.
        EXPECT_EQ(values["entry.3.BYTES.BIN.offset"], start + 4 * 121 + 7);
        EXPECT_EQ(values["entry.3.BYTES.BIN.sum"], 350);
        EXPECT_EQ(values["zerosok"], 1);
        EXPECT_EQ(values["trailing"], 0);
    }
}

TEST_F(GenGroupTest, SsiLengthBytesCanBeForced) {
    GenSsiHeader header;
    header.titleLength = 32;
    // One more than the 70 bytes the text field has; only the length byte changes, not the size of
    // the field.
    header.textLengths[2] = 71;
    header.nameLengths = {20};
    std::vector<uint8_t> bytes = gengroup_writeSsi({gengroup_textEntry("NAME.TXT", "abc")}, header);
    EXPECT_EQ(bytes.size(), 254u + 121 + 3);
    EXPECT_EQ(bytes[8], 32);
    // The texts start at 8 + 33 = 41 and take 71 bytes each, so this is the length byte of the
    // third.
    EXPECT_EQ(bytes[41 + 2 * 71], 71);
    // The directory starts at 254, and an entry begins with the length byte of its name.
    EXPECT_EQ(bytes[254], 20);
    // Leftover text after a short length byte: the title's bytes stay in the field.
    GenSsiHeader shortTitle;
    shortTitle.title = "Longer";
    shortTitle.titleLength = 2;
    bytes = gengroup_writeSsi({}, shortTitle);
    EXPECT_EQ(bytes[8], 2);
    EXPECT_EQ(bytes[9 + 2], 'n');
}
