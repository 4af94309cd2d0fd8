#include "engine/files/grp.h"
#include "engine/files/vfs.h"
#include "engine/files/zip.h"
#include "tests/support/files_testutil.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#include <cstring>
#include <set>
#include <sstream>
#include <unistd.h>

using namespace filestest;

namespace {

class ZipTest : public SearchDirTest {
protected:
    std::vector<uint8_t> readMember(const char* name) {
        const VfsHandle handle = vfs_open(name, 2);
        EXPECT_GE(handle, 0) << name;
        if (handle < 0) return {};
        EXPECT_EQ(vfs_isZipHandle(handle), 1);
        std::vector<uint8_t> out(size_t(vfs_length(handle)));
        size_t at = 0;
        int32_t n;
        while (at < out.size() &&
               (n = vfs_read(handle, out.data() + at, int32_t(std::min<size_t>(65536, out.size() - at)))) > 0)
            at += size_t(n);
        EXPECT_EQ(at, out.size());
        vfs_close(handle);
        return out;
    }
};

constexpr const char* kMakeArchives = R"(
import zipfile, random
random.seed(3)
words = [b'wall', b'sector', b'sprite', b'tile', b'\n', b' ', b'palette']
text = b''.join(random.choice(words) for _ in range(60000))
big = bytes(random.getrandbits(8) for _ in range(100000)) + text[:200000]
members = {'stored.txt': (text[:5000], zipfile.ZIP_STORED, None),
           'level1.txt': (text, zipfile.ZIP_DEFLATED, 1),
           'level6.txt': (text, zipfile.ZIP_DEFLATED, 6),
           'level9.txt': (text, zipfile.ZIP_DEFLATED, 9),
           'Maps/Empty.map': (b'', zipfile.ZIP_DEFLATED, 6),
           'big.bin': (big, zipfile.ZIP_DEFLATED, 6)}
with zipfile.ZipFile('plain.zip', 'w') as z:
    for name, (data, method, level) in members.items():
        z.writestr(zipfile.ZipInfo(name), data, compress_type=method, compresslevel=level)
        open(name.replace('/', '_') + '.expect', 'wb').write(data)
with zipfile.ZipFile('comment.zip', 'w') as z:
    z.comment = b'an archive with a comment'
    z.writestr('noted.txt', text[:3000], compress_type=zipfile.ZIP_DEFLATED)
open('noted.txt.expect', 'wb').write(text[:3000])
with zipfile.ZipFile('later.zip', 'w') as z:
    z.writestr('level1.txt', b'the later archive wins')
# Written to a stream that cannot seek (a pipe, as a streaming writer sees it): the local headers carry
# flag bit 3 and sizes 0, a data descriptor follows each member's data.
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
with open('streamed.zip', 'wb') as out, zipfile.ZipFile(Unseekable(out), 'w') as z:
    for name, data, method in (('streamed_stored.txt', text[:1200], zipfile.ZIP_STORED),
                               ('streamed_deflated.bin', big, zipfile.ZIP_DEFLATED)):
        z.writestr(name, data, compress_type=method)
        open(name + '.expect', 'wb').write(data)
for info in zipfile.ZipFile('streamed.zip').infolist():
    assert info.flag_bits & 8, info.filename
)";

TEST_F(ZipTest, PythonMembersReadBackByteForByte) {
    ASSERT_EQ(runPython(dir, kMakeArchives).status, 0);
    ASSERT_EQ(vfs_addGroupFile("plain.zip"), 8);
    ASSERT_EQ(vfs_addGroupFile("comment.zip"), 8);
    ASSERT_EQ(vfs_addGroupFile("streamed.zip"), 8);
    EXPECT_EQ(vfs_groupCount(), 0) << "a ZIP takes no group slot";
    for (const char* name : {"stored.txt", "level1.txt", "level6.txt", "level9.txt", "Maps/Empty.map",
                             "big.bin", "noted.txt", "streamed_stored.txt", "streamed_deflated.bin"}) {
        SCOPED_TRACE(name);
        std::string expectName = name;
        std::replace(expectName.begin(), expectName.end(), '/', '_');
        const std::vector<uint8_t> expected = readFile(dir + "/" + expectName + ".expect");
        EXPECT_TRUE(readMember(name) == expected);
    }
    // Names compare without case, leading slashes are ignored, and the whole-file read works.
    EXPECT_EQ(vfs_readWholeFileByName("/MAPS/empty.MAP"), 0);
    EXPECT_EQ(vfs_readWholeFileByName("LEVEL9.TXT"), int32_t(readFile(dir + "/level9.txt.expect").size()));
    // A later archive hides a member of the same name.
    ASSERT_EQ(vfs_addGroupFile("later.zip"), 8);
    EXPECT_EQ(vfs_readWholeFileByName("level1.txt"), 22);
    EXPECT_STREQ(reinterpret_cast<char*>(vfs_wholeFileBuffer), "the later archive wins");
}

// An archive with a comment is found through its local headers; a streaming writer's member (flag bit 3)
// has no sizes there, so the walk cannot step over its data. Here the first member's data is itself an
// archive, whose headers the walk would take for the outer one's: its members ("second.txt" with other
// bytes than the outer one's) must not be listed. The archive is refused, with an error in the log. So is
// one whose streamed member comes after an ordinary one.
TEST_F(ZipTest, ACommentedArchiveWithStreamedMembersIsRefusedAloud) {
    const ToolResult made = runPython(dir, R"(
import io, zipfile
inner = io.BytesIO()
with zipfile.ZipFile(inner, 'w') as z:
    z.writestr('inner.txt', b'a member of the archive inside')
    z.writestr('second.txt', b'not the outer archive\'s second member')
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
with open('nested.zip', 'wb') as out, zipfile.ZipFile(Unseekable(out), 'w') as z:
    z.comment = b'a comment, so the end record is not where it is looked for first'
    z.writestr('first.zip', inner.getvalue(), compress_type=zipfile.ZIP_STORED)
    z.writestr('second.txt', b'the second member ' * 50, compress_type=zipfile.ZIP_DEFLATED)
# Ordinary members with their sizes, and a comment; then the second member's local header marked as a
# streaming writer marks it (its sizes stay).
with zipfile.ZipFile('later.zip', 'w') as z:
    z.comment = b'an archive comment'
    z.writestr('plain.txt', b'written with its sizes')
    z.writestr('streamed.txt', b'PK\x03\x04 looks like a header', compress_type=zipfile.ZIP_STORED)
data = bytearray(open('later.zip', 'rb').read())
offset = zipfile.ZipFile('later.zip').getinfo('streamed.txt').header_offset
data[offset + 6] |= 8
open('later.zip', 'wb').write(bytes(data))
print(offset)
infos = zipfile.ZipFile('nested.zip').infolist()
assert all(info.flag_bits & 8 for info in infos)
assert zipfile.ZipFile('nested.zip').read('first.zip') == inner.getvalue()
)");
    ASSERT_EQ(made.status, 0) << made.output;
    const struct {
        const char* archive;
        std::string offset;
    } rows[] = {{"nested.zip", "0"}, {"later.zip", made.output.substr(0, made.output.find('\n'))}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.archive);
        LogCapture log;
        EXPECT_EQ(vfs_addGroupFile(row.archive), -1);
        EXPECT_EQ(log.count(LOG_ERROR), 1) << testing::PrintToString(log.lines());
        EXPECT_EQ(log.count(std::string(row.archive) +
                            ": the ZIP archive cannot be read: it has a comment and its member at byte " +
                            row.offset +
                            " was written with a trailing data descriptor (by a streaming writer), so its "
                            "members cannot be found."),
                  1)
            << testing::PrintToString(log.lines());
    }
    for (const char* member : {"first.zip", "inner.txt", "second.txt", "plain.txt", "streamed.txt"})
        EXPECT_EQ(vfs_open(member, 2), -1) << member;
}

TEST_F(ZipTest, RandomAccessAndTwoHandlesReadTheExactBytes) {
    ASSERT_EQ(runPython(dir, kMakeArchives).status, 0);
    ASSERT_EQ(vfs_addGroupFile("plain.zip"), 8);
    const std::vector<uint8_t> big = readFile(dir + "/big.bin.expect");
    const std::vector<uint8_t> text = readFile(dir + "/level9.txt.expect");
    const VfsHandle a = vfs_open("big.bin", 0);
    ASSERT_GE(a, 0);
    // Backwards in steps of 1000 (inside the window) and of 40000 (decoding again from the start).
    for (int32_t step : {1000, 40000}) {
        for (int32_t at = int32_t(big.size()) - 5000; at >= 0; at -= step) {
            ASSERT_EQ(vfs_seek(a, at, 0), at);
            uint8_t chunk[3000];
            const int32_t n = vfs_read(a, chunk, sizeof chunk);
            ASSERT_EQ(n, 3000);
            ASSERT_EQ(memcmp(chunk, big.data() + at, 3000), 0) << "at " << at << " step " << step;
        }
    }
    EXPECT_EQ(vfs_seek(a, -5, 0), 0);
    EXPECT_EQ(vfs_seek(a, 1 << 30, 0), int32_t(big.size()));
    vfs_seek(a, 0, 0);
    // Two handles read alternately each continue from their own position.
    const VfsHandle b = vfs_open("level9.txt", 0);
    ASSERT_GE(b, 0);
    std::vector<uint8_t> gotA, gotB;
    uint8_t buffer[7000];
    for (;;) {
        const int32_t na = vfs_read(a, buffer, 7000);
        ASSERT_GE(na, 0);
        gotA.insert(gotA.end(), buffer, buffer + na);
        const int32_t nb = vfs_read(b, buffer, 5000);
        ASSERT_GE(nb, 0);
        gotB.insert(gotB.end(), buffer, buffer + nb);
        if (na == 0 && nb == 0) break;
    }
    EXPECT_TRUE(gotA == big);
    EXPECT_TRUE(gotB == text);
    // Closing one leaves the other's position alone.
    vfs_seek(b, 1234, 0);
    vfs_seek(a, 777, 0);
    vfs_close(a);
    EXPECT_EQ(vfs_tell(b), 1234);
    // A read asking for as much as an int holds, from past the start, takes the rest and no more.
    std::vector<uint8_t> rest(text.size());
    EXPECT_EQ(vfs_read(b, rest.data(), INT32_MAX), int32_t(text.size()) - 1234);
    EXPECT_TRUE(std::equal(text.begin() + 1234, text.end(), rest.begin()));
    vfs_close(b);
}

TEST_F(ZipTest, UnsupportedAndDamagedMembers) {
    ASSERT_EQ(runPython(dir, R"(
import zipfile, zlib
with zipfile.ZipFile('odd.zip', 'w') as z:
    z.writestr('packed.bz2', b'x' * 1000, compress_type=zipfile.ZIP_BZIP2)
    z.writestr('Packed.xz', b'y' * 1000, compress_type=zipfile.ZIP_LZMA)
    z.writestr('good.txt', b'hello ' * 100, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('broken.txt', b'hello ' * 100, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('short.txt', b'stored ' * 10, compress_type=zipfile.ZIP_STORED)
    z.writestr('locked.txt', b'ciphertext ' * 10, compress_type=zipfile.ZIP_STORED)
data = bytearray(open('odd.zip', 'rb').read())
# An encrypted member: flag bit 0 in its local and its central header (the bytes stay as they are, so
# read as plain data it would open).
info = zipfile.ZipFile('odd.zip').getinfo('locked.txt')
data[info.header_offset + 6] |= 1
central = data.find(b'PK\x01\x02')
while data[central + 46:central + 46 + len(b'locked.txt')] != b'locked.txt':
    central = data.find(b'PK\x01\x02', central + 4)
data[central + 8] |= 1
# A stored member whose local header claims one byte less than its length.
info = zipfile.ZipFile('odd.zip').getinfo('short.txt')
data[info.header_offset + 18] -= 1
# Damage the compressed data of broken.txt: make its first block header the reserved type.
info = zipfile.ZipFile('odd.zip').getinfo('broken.txt')
start = info.header_offset + 30 + len(info.filename.encode()) + len(info.extra)
data[start] = data[start] | 0x06
open('odd.zip', 'wb').write(bytes(data))
)")
                  .status,
              0);
    ASSERT_EQ(vfs_addGroupFile("odd.zip"), 8);
    // A member of a method that cannot be read is named in the log with its method, once however often
    // it is asked for.
    LogCapture log;
    EXPECT_EQ(vfs_open("packed.bz2", 2), -1);
    EXPECT_EQ(vfs_open("PACKED.BZ2", 0), -1);
    EXPECT_EQ(vfs_open("packed.xz", 2), -1);
    EXPECT_EQ(log.count(LOG_ERROR), 2);
    EXPECT_EQ(
        log.count("odd.zip: the ZIP member \"packed.bz2\" is compressed with method 12, which cannot be "
                  "read (only 0, stored, and 8, deflated, can)."),
        1);
    EXPECT_EQ(log.count("odd.zip: the ZIP member \"Packed.xz\" is compressed with method 14, which cannot be "
                        "read (only 0, stored, and 8, deflated, can)."),
              1);
    EXPECT_EQ(vfs_readWholeFileByName("good.txt"), 600);
    EXPECT_EQ(vfs_readWholeFileByName("broken.txt"), -1);
    EXPECT_EQ(vfs_open("short.txt", 2), -1); // stored, but its two sizes differ
    EXPECT_EQ(vfs_open("short.txt", 2), -1);
    EXPECT_EQ(log.count("odd.zip: the ZIP member \"short.txt\" is damaged: it is stored, but its two lengths "
                        "differ (69 and 70)."),
              1);
    EXPECT_EQ(vfs_wholeFileBuffer[0], 0);
    // An encrypted member is refused aloud too, not read as plain data.
    EXPECT_EQ(vfs_open("locked.txt", 2), -1);
    EXPECT_EQ(log.count("odd.zip: the ZIP member \"locked.txt\" is encrypted, which cannot be read."), 1);
    // Not a ZIP, or a truncated one: refused.
    EXPECT_EQ(archive_add((dir + "/nothing.zip").c_str()), -1);
    std::vector<uint8_t> zip = readFile(dir + "/odd.zip");
    zip.resize(zip.size() / 3);
    writeFile(dir + "/cut.zip", zip);
    EXPECT_EQ(archive_add((dir + "/cut.zip").c_str()), -1);
}

// An archive cut short after it was indexed (its directory read, the file then truncated): a member whose
// data ends exactly at the new end still reads whole, stored or deflated; one whose data the cut reaches
// by a single byte is refused, and the log says so once.
TEST_F(ZipTest, AMemberWhoseDataTheFileNoLongerHoldsIsRefused) {
    const ToolResult made = runPython(dir, R"(
import zipfile, random
random.seed(5)
for method, name in ((zipfile.ZIP_STORED, 'stored.zip'), (zipfile.ZIP_DEFLATED, 'deflated.zip')):
    data = bytes(random.getrandbits(8) for _ in range(3000))
    with zipfile.ZipFile(name, 'w') as z:
        z.writestr('first.txt', b'first ' * 40, compress_type=method)
        z.writestr('last.bin', data, compress_type=method)
    open(name + '.expect', 'wb').write(data)
    info = zipfile.ZipFile(name).getinfo('last.bin')
    print(info.header_offset + 30 + len(info.filename.encode()) + len(info.extra) + info.compress_size)
)");
    ASSERT_EQ(made.status, 0) << made.output;
    std::istringstream ends(made.output);
    for (const char* name : {"stored.zip", "deflated.zip"}) {
        SCOPED_TRACE(name);
        int64_t end = 0;
        ASSERT_TRUE(ends >> end);
        archive_reset();
        ASSERT_EQ(vfs_addGroupFile(name), 8);
        const std::string path = dir + "/" + name;
        ASSERT_EQ(truncate(path.c_str(), end), 0);
        EXPECT_EQ(readMember("last.bin"), readFile(path + ".expect"));
        ASSERT_EQ(truncate(path.c_str(), end - 1), 0);
        LogCapture log;
        // Asked twice, as loaders ask again: refused both times, named once.
        EXPECT_EQ(vfs_open("last.bin", 2), -1);
        EXPECT_EQ(vfs_open("last.bin", 2), -1);
        EXPECT_EQ(
            log.count(
                std::string(name) +
                ": the ZIP member \"last.bin\" is cut short: its data runs past the end of the archive."),
            1);
        EXPECT_EQ(log.count(LOG_ERROR), 1);
    }
}

// Members as common zip tools write them: a local extra field (here an extended timestamp and a Unix
// owner record), a central extra field of another length and a member comment. Each must be passed
// over by its own length, in the local header when the member is opened, in the central directory when
// it is indexed, and in the walk over the local headers of an archive with a comment.
TEST_F(ZipTest, ExtraFieldsAndCommentsArePassedOver) {
    ASSERT_EQ(runPython(dir, R"(
import zipfile, struct
stamp = struct.pack('<HHBI', 0x5455, 5, 1, 1700000000)
owner = struct.pack('<HHBBIBI', 0x7875, 11, 1, 4, 1000, 4, 1000)
def add(z, name, data, method, central_extra):
    info = zipfile.ZipInfo(name, (2020, 1, 2, 3, 4, 6))
    info.compress_type = method
    info.extra = stamp + owner
    info.comment = b'a member comment for ' + name.encode()
    z.writestr(info, data)
    open(name + '.expect', 'wb').write(data)
text = b''.join(b'line %d of the member\n' % i for i in range(2000))
for archive, comment in (('extra.zip', b''), ('extracomment.zip', b'and an archive comment')):
    with zipfile.ZipFile(archive, 'w') as z:
        z.comment = comment
        prefix = archive[:-4]
        add(z, prefix + '_stored.txt', text[:777], zipfile.ZIP_STORED, b'')
        add(z, prefix + '_deflated.txt', text, zipfile.ZIP_DEFLATED, b'')
        add(z, prefix + '_last.txt', b'the last member', zipfile.ZIP_STORED, b'')
# Give every central header of extra.zip a longer extra field than its local header has: append four
# bytes (an empty record of id 0xCAFE) to each and move the end record's directory size along.
data = bytearray(open('extra.zip', 'rb').read())
end = len(data) - 22
start = struct.unpack_from('<I', data, end + 16)[0]
out = bytearray(data[:start])
at = start
while struct.unpack_from('<I', data, at)[0] == 0x02014b50:
    n, e, c = struct.unpack_from('<HHH', data, at + 28)
    header = bytearray(data[at:at + 46 + n + e + c])
    struct.pack_into('<H', header, 30, e + 4)
    header[46 + n + e:46 + n + e] = struct.pack('<HH', 0xCAFE, 0)
    out += header
    at += 46 + n + e + c
tail = bytearray(data[at:])
struct.pack_into('<I', tail, 12, len(out) - start)
open('extra.zip', 'wb').write(bytes(out + tail))
)")
                  .status,
              0);
    for (const char* archive : {"extra", "extracomment"}) {
        ASSERT_EQ(vfs_addGroupFile((std::string(archive) + ".zip").c_str()), 8) << archive;
        for (const char* member : {"_stored.txt", "_deflated.txt", "_last.txt"}) {
            const std::string name = std::string(archive) + member;
            EXPECT_TRUE(readMember(name.c_str()) == readFile(dir + "/" + name + ".expect")) << name;
        }
    }
}

TEST_F(ZipTest, WildcardsMatchWithOneLookAhead) {
    struct Case {
        const char* name;
        const char* pattern;
        int match;
    };
    constexpr Case cases[] = {
        {"a.b.png", "*.png", 1},
        {"a.pngx.png", "*.png", 0},
        {"a", "a*", 1},
        {"", "?", 0},
        {"anything", "*", 1},
        {"", "*", 1},
        {"TILES000.ART", "tiles*.art", 1},
        {"e1m1.map", "E?M?.MAP", 1},
        {"e1m1.map", "e?m", 0},
        {"abc", "abc", 1},
        {"abc", "ab", 0},
        {"x.txt", "**.TXT", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(archive_wildcardMatch(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

TEST_F(ZipTest, EnumerationListsFolderThenMembers) {
    ASSERT_EQ(runPython(dir, R"(
import zipfile, os
os.mkdir('art')
open('art/tiles000.art', 'wb').write(b'a')
open('art/.hidden.art', 'wb').write(b'h')
open('art/notes.txt', 'wb').write(b'n')
with zipfile.ZipFile('p.zip', 'w') as z:
    z.writestr('art/tiles001.art', b'b')
    z.writestr('art/sub/tiles002.art', b'c')
)")
                  .status,
              0);
    ASSERT_EQ(archive_add((dir + "/p.zip").c_str()), 0);
    archive_findFilesStart((dir + "/art/*.art").c_str());
    std::vector<std::string> results;
    char out[512];
    while (archive_findFiles(out, sizeof out))
        results.push_back(out);
    EXPECT_EQ(results, std::vector<std::string>{dir + "/art/tiles000.art"});
    archive_findFilesStart("art/*.art");
    results.clear();
    while (archive_findFiles(out, sizeof out))
        results.push_back(out);
    // The star runs over the folder separator as well.
    EXPECT_EQ(results, (std::vector<std::string>{"|art/sub/tiles002.art", "|art/tiles001.art"}));
}

// The member index against a linear scan: 10,000 random names (repeating exactly and up to case) over
// two archives; for each name the member added last with that name, ignoring case, is the one opened.
TEST_F(ZipTest, IndexFindsWhatALinearScanFinds) {
    ASSERT_EQ(runPython(dir, R"(
import zipfile, random
random.seed(14)
with open('names.txt', 'w') as listing:
    for archive in range(2):
        with zipfile.ZipFile('idx%d.zip' % archive, 'w') as z:
            for i in range(5000):
                name = ''.join(random.choice('aAbBcC_.') for _ in range(random.randint(1, 4)))
                number = archive * 5000 + i
                z.writestr(zipfile.ZipInfo(name), str(number).encode())
                listing.write(name + '\n')
)")
                  .status,
              0);
    ASSERT_EQ(archive_add((dir + "/idx0.zip").c_str()), 0);
    ASSERT_EQ(archive_add((dir + "/idx1.zip").c_str()), 0);
    const std::vector<uint8_t> text = readFile(dir + "/names.txt");
    std::vector<std::string> names;
    std::string line;
    for (uint8_t c : text) {
        if (c == '\n') {
            names.push_back(line);
            line.clear();
        } else {
            line += char(c);
        }
    }
    ASSERT_EQ(names.size(), 10000u);
    auto fold = [](std::string name) {
        for (char& c : name)
            c = char(tolower(uint8_t(c)));
        return name;
    };
    std::vector<std::string> folded;
    for (const std::string& name : names)
        folded.push_back(fold(name));
    // Each name once, in the case it was stored in (lookups ignore case), and a few absent ones.
    std::vector<std::string> queries;
    std::set<std::string> seen;
    for (const std::string& name : names)
        if (seen.insert(name).second) queries.push_back(name);
    queries.insert(queries.end(), {"absent", "aaaaa", "AbCd_x"});
    for (const std::string& query : queries) {
        int expected = -1;
        const std::string key = fold(query);
        for (int i = 0; i < int(names.size()); ++i)
            if (folded[size_t(i)] == key) expected = i;
        void* member = archive_open(("|" + query).c_str());
        if (expected < 0) {
            EXPECT_EQ(member, nullptr) << query;
            continue;
        }
        ASSERT_NE(member, nullptr) << query;
        char buffer[16] = {};
        ASSERT_GT(archive_read(buffer, sizeof buffer - 1), 0);
        ASSERT_EQ(atoi(buffer), expected) << query;
    }
}

TEST_F(ZipTest, ResetForgetsArchivesMembersAndTheEnumeration) {
    ASSERT_EQ(runPython(dir, R"(
import zipfile
with zipfile.ZipFile('r.zip', 'w') as z:
    z.writestr('kept.txt', b'k' * 5000, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('other.txt', b'o')
)")
                  .status,
              0);
    ASSERT_EQ(archive_add((dir + "/r.zip").c_str()), 0);
    ASSERT_NE(archive_open("|kept.txt"), nullptr);
    char buffer[100];
    ASSERT_EQ(archive_read(buffer, sizeof buffer), 100);
    archive_findFilesStart("*.txt");

    archive_reset();
    EXPECT_EQ(archive_isOpen(), 0);
    EXPECT_EQ(archive_length(), -1);
    EXPECT_EQ(archive_tell(), -1);
    EXPECT_EQ(archive_findFiles(buffer, sizeof buffer), 0) << "the enumeration ended";
    EXPECT_EQ(archive_open("|kept.txt"), nullptr) << "the index is empty";
    // Indexed again, the archive reads from the start as if it were the first.
    ASSERT_EQ(archive_add((dir + "/r.zip").c_str()), 0);
    ASSERT_NE(archive_open("|kept.txt"), nullptr);
    EXPECT_EQ(archive_length(), 5000);
    ASSERT_EQ(archive_read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "kkk");
}

// A real 1 GiB member of zeros, about 1 MiB packed: 1024 copies of one fully flushed block of 1 MiB of
// zeros, then an empty last block. The header claims the true size and CRC.
constexpr const char* kMakeGigabyteOfZeros = R"(
import zlib, struct
c = zlib.compressobj(9, zlib.DEFLATED, -15)
block = c.compress(bytes(1 << 20)) + c.flush(zlib.Z_FULL_FLUSH)
data = block * 1024 + b'\x03\x00'
crc = 0
chunk = bytes(1 << 20)
for _ in range(1024):
    crc = zlib.crc32(chunk, crc)
name = b'zeros.bin'
size = 1 << 30
local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 8, 0, 0, crc, len(data), size, len(name), 0) + name
central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 8, 0, 0, crc, len(data), size, len(name),
                      0, 0, 0, 0, 0, 0) + name
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(central), len(local) + len(data), 0)
open('zeros.zip', 'wb').write(local + data + central + end)
)";

TEST_F(ZipTest, GigabyteMemberIsRefusedByTheWholeFileCap) {
    LogCapture log(LOG_ERROR);
    ASSERT_EQ(runPython(dir, kMakeGigabyteOfZeros).status, 0);
    ASSERT_EQ(vfs_addGroupFile("zeros.zip"), 8);
    const VfsHandle handle = vfs_open("zeros.bin", 0);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(vfs_length(handle), 1 << 30);
    EXPECT_EQ(vfs_readWholeFile(handle), -1);
    vfs_close(handle);
    EXPECT_LE(vfs_wholeFileCapacity, VFS_WHOLE_FILE_MAX) << "nothing near the claimed size was allocated";
    EXPECT_TRUE(log.contains("too large to read whole")) << "the refusal is reported";
}

TEST_F(ZipTest, MemberClaimingMoreThanItHoldsCostsOnlyWhatItHolds) {
    // A deflated member of 5 bytes whose headers claim 200 MiB, under the whole-file cap.
    ASSERT_EQ(runPython(dir, R"(
import zipfile, struct
with zipfile.ZipFile('liar.zip', 'w') as z:
    z.writestr('liar.txt', b'hello', compress_type=zipfile.ZIP_DEFLATED)
b = bytearray(open('liar.zip', 'rb').read())
claim = struct.pack('<I', 200 << 20)
b[22:26] = claim
at = b.index(b'PK\x01\x02')
b[at + 24:at + 28] = claim
open('liar.zip', 'wb').write(b)
)")
                  .status,
              0);
    ASSERT_EQ(vfs_addGroupFile("liar.zip"), 8);
    const VfsHandle handle = vfs_open("liar.txt", 0);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(vfs_length(handle), 200 << 20);
    const int32_t got = vfs_readWholeFile(handle);
    vfs_close(handle);
    EXPECT_LE(got, 5) << "only the bytes the member holds arrive (or the damage is reported)";
    EXPECT_LE(vfs_wholeFileCapacity, 1 << 20) << "the buffer grew with the data, not with the claim";
}

// Members of a few bytes whose headers (local and central) claim a length: 2 GiB, 4 GiB - 1 and, stored
// (both sizes claimed), 2 GiB; and one byte under 2 GiB.
TEST_F(ZipTest, MemberClaimingTwoGibibytesOrMoreIsRefusedByName) {
    ASSERT_EQ(runPython(dir, R"(
import zipfile, struct
claims = {'two.txt': (1 << 31, zipfile.ZIP_DEFLATED), 'four.txt': ((1 << 32) - 1, zipfile.ZIP_DEFLATED),
          'stored.txt': (1 << 31, zipfile.ZIP_STORED), 'under.txt': ((1 << 31) - 1, zipfile.ZIP_DEFLATED)}
with zipfile.ZipFile('claims.zip', 'w') as z:
    for name, (claim, method) in claims.items():
        z.writestr(name, b'hello', compress_type=method)
b = bytearray(open('claims.zip', 'rb').read())
z = zipfile.ZipFile('claims.zip')
central = b.index(b'PK\x01\x02')
for name, (claim, method) in claims.items():
    local = z.getinfo(name).header_offset
    b[local + 22:local + 26] = struct.pack('<I', claim)
    entry = b.index(b'PK\x01\x02', central)
    while b[entry + 46:entry + 46 + len(name)] != name.encode():
        entry = b.index(b'PK\x01\x02', entry + 1)
    b[entry + 24:entry + 28] = struct.pack('<I', claim)
    if method == zipfile.ZIP_STORED:
        b[local + 18:local + 22] = struct.pack('<I', claim)
        b[entry + 20:entry + 24] = struct.pack('<I', claim)
open('claims.zip', 'wb').write(b)
)")
                  .status,
              0);
    const std::string archive = dir + "/claims.zip";
    ASSERT_EQ(archive_add(archive.c_str()), 0);
    const struct {
        const char* name;
        const char* claim; // null: it opens
    } cases[] = {{"two.txt", "2147483648"},
                 {"four.txt", "4294967295"},
                 {"stored.txt", "2147483648"},
                 {"under.txt", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const VfsHandle handle = vfs_open(c.name, 0);
        if (c.claim) {
            const std::string refusal = archive + ": the ZIP member \"" + c.name + "\" claims " + c.claim +
                                        " bytes, too large to read (2 GiB or more).";
            EXPECT_EQ(handle, -1);
            EXPECT_EQ(log.lines(), std::vector<std::string>{refusal});
            EXPECT_EQ(vfs_readWholeFileByName(c.name), 0);
            EXPECT_EQ(log.lines(), (std::vector<std::string>{refusal, refusal})) << "said at every open";
        } else {
            ASSERT_GE(handle, 0);
            EXPECT_EQ(vfs_length(handle), INT32_MAX);
            EXPECT_TRUE(log.lines().empty());
        }
        vfs_close(handle);
    }
}

TEST_F(ZipTest, LargeWholeFileBufferIsGivenBack) {
    std::vector<uint8_t> big(3 << 20, 'b');
    ASSERT_EQ(writeFile(dir + "/big.bin", big), 0);
    ASSERT_EQ(writeFile(dir + "/small.txt", std::string("small")), 0);
    ASSERT_EQ(vfs_readWholeFileByName("big.bin"), int32_t(big.size()));
    EXPECT_EQ(vfs_wholeFileBuffer[big.size() - 1], 'b');
    EXPECT_EQ(vfs_wholeFileBuffer[big.size()], 0);
    EXPECT_GE(vfs_wholeFileCapacity, int32_t(big.size()));
    // The next small read does not keep the big buffer for good.
    ASSERT_EQ(vfs_readWholeFileByName("small.txt"), 5);
    EXPECT_STREQ(reinterpret_cast<const char*>(vfs_wholeFileBuffer), "small");
    EXPECT_LE(vfs_wholeFileCapacity, VFS_WHOLE_FILE_KEEP);
    // A caller done with a big file gives it back at once.
    ASSERT_EQ(vfs_readWholeFileByName("big.bin"), int32_t(big.size()));
    vfs_trimWholeFileBuffer();
    EXPECT_EQ(vfs_wholeFileBuffer, nullptr);
    EXPECT_EQ(vfs_wholeFileCapacity, 0);
    // A small buffer is kept for the next read.
    ASSERT_EQ(vfs_readWholeFileByName("small.txt"), 5);
    vfs_trimWholeFileBuffer();
    EXPECT_NE(vfs_wholeFileBuffer, nullptr);
}

} // namespace
