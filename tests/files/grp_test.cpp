#include "engine/files/grp.h"
#include "engine/files/vfs.h"
#include "tests/support/files_testutil.h"
#include "tests/support/bounds_testutil.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>
#include <set>

using namespace filestest;

namespace {

class GrpTest : public SearchDirTest {
protected:
    std::string read(const char* name, int mode = 0) {
        const VfsHandle handle = vfs_open(name, mode);
        if (handle < 0) return "<none>";
        std::string text(size_t(std::max(vfs_length(handle), 0)), '\0');
        const int32_t n = vfs_read(handle, text.data(), int32_t(text.size()));
        vfs_close(handle);
        return n == int32_t(text.size()) ? text : "<short>";
    }
};

using Entries = std::vector<std::pair<std::string, std::string>>;

std::vector<uint8_t> grp(const Entries& entries) {
    Bytes b;
    b.raw("Quendravilix").u32(uint32_t(entries.size()));
    for (auto& [name, data] : entries)
        b.text(name, 12).u32(uint32_t(data.size()));
    for (auto& [name, data] : entries)
        b.raw(data);
    return b.data;
}

struct SsiOptions {
    uint32_t version = 1;
    unsigned titleLength = 5;
    bool dirtyTitle = false;
    bool dirtySecondText = false;
    unsigned nameLengthOverride = 0;
};

std::vector<uint8_t> ssi(const Entries& entries, const SsiOptions& o = {}) {
    Bytes b;
    b.u32(o.version).u32(uint32_t(entries.size()));
    b.u8(o.titleLength).text("Title", 32);
    if (o.dirtyTitle) b.data[9 + 31] = 'x';
    if (o.version == 2) b.u8(3).text("abc", 12);
    for (int field = 0; field < 3; ++field) {
        b.u8(4).text("text", 70);
        if (field == 1 && o.dirtySecondText) b.data.back() = 'y';
    }
    for (auto& [name, data] : entries) {
        b.u8(o.nameLengthOverride ? o.nameLengthOverride : unsigned(name.size()));
        b.text(o.nameLengthOverride ? name + "EXTRA-PAST-12" : name, 12).u32(uint32_t(data.size()));
        b.text("", 104);
    }
    for (auto& [name, data] : entries)
        b.raw(data);
    return b.data;
}

TEST_F(GrpTest, GrpEntriesAreFoundWithoutCaseAndUpToTwelveCharacters) {
    writeFile(dir + "/a.grp", grp({{"TILES000.ART", "tiles"}, {"Palette.dat", "pal"}, {"E1M1.MAP", "m1"}}));
    ASSERT_EQ(vfs_addGroupFile("a.grp"), 0);
    EXPECT_EQ(read("tiles000.art"), "tiles");
    EXPECT_EQ(read("PALETTE.DAT"), "pal");
    EXPECT_EQ(read("//e1m1.map"), "m1");
    EXPECT_EQ(read("\\E1M1.MAP"), "m1") << "backslashes fold to slashes once a group was added";
    EXPECT_EQ(read("tiles000.artx"), "<none>") << "13 characters never match";
    EXPECT_EQ(read("tiles000.ar"), "<none>");
}

TEST_F(GrpTest, NewestGroupWinsAndNestedGroupsRead) {
    const std::vector<uint8_t> inner = grp({{"INNER.TXT", "from the inner group"}, {"SHARED.TXT", "inner"}});
    writeFile(dir + "/outer.grp", grp({{"README.TXT", "outer readme"},
                                       {"INNER.GRP", std::string(inner.begin(), inner.end())},
                                       {"SHARED.TXT", "outer"}}));
    ASSERT_EQ(vfs_addGroupFile("outer.grp"), 0);
    EXPECT_EQ(read("shared.txt"), "outer");
    ASSERT_EQ(vfs_addGroupFile("inner.grp"), 1);
    EXPECT_EQ(read("inner.txt"), "from the inner group");
    EXPECT_EQ(read("shared.txt"), "inner") << "the group added last is searched first";
    EXPECT_EQ(read("shared.txt", 1), "outer") << "mode 1 reads group 0 only";
    EXPECT_EQ(read("readme.txt"), "outer readme");
    // Closing frees group handles, keeps loose files, and numbering starts again.
    const VfsHandle onGroup = vfs_open("inner.txt", 0);
    writeFile(dir + "/loose.txt", std::string("loose"));
    const VfsHandle loose = vfs_open("loose.txt", 0);
    vfs_closeGroupFiles();
    char c;
    EXPECT_EQ(vfs_read(onGroup, &c, 1), -1);
    EXPECT_EQ(vfs_read(loose, &c, 1), 1);
    EXPECT_EQ(vfs_addGroupFile("outer.grp"), 0);
}

TEST_F(GrpTest, SsiPackagesOfBothVersions) {
    writeFile(dir + "/v1.ssi", ssi({{"ONE.TXT", "first"}, {"TWO.TXT", "second"}}));
    SsiOptions v2;
    v2.version = 2;
    writeFile(dir + "/v2.ssi", ssi({{"THREE.TXT", "third"}}, v2));
    SsiOptions longName;
    longName.nameLengthOverride = 20;
    writeFile(dir + "/long.ssi", ssi({{"ABCDEFGHIJKL", "twelve"}}, longName));
    ASSERT_EQ(vfs_addGroupFile("v1.ssi"), 0);
    ASSERT_EQ(vfs_addGroupFile("v2.ssi"), 1);
    ASSERT_EQ(vfs_addGroupFile("long.ssi"), 2);
    EXPECT_EQ(read("two.txt"), "second");
    EXPECT_EQ(read("one.txt"), "first");
    EXPECT_EQ(read("three.txt"), "third");
    EXPECT_EQ(read("abcdefghijkl"), "twelve") << "a name length above 12 takes 12";
}

// Seeking inside a member that lies between two others, in a GRP, in a version-2 SSI and in a GRP held
// by another GRP: back to 0, forward and back from the current place, from the end, and reads that
// reach the member's end stop there (never reading the next member's bytes).
TEST_F(GrpTest, SeeksAndReadsStayInsideTheMember) {
    const Entries entries = {
        {"BEFORE.DAT", "<<<<<<<"}, {"MIDDLE.DAT", "abcdefghijklm"}, {"AFTER.DAT", ">>>>>"}};
    const std::vector<uint8_t> inner = grp(entries);
    SsiOptions v2;
    v2.version = 2;
    writeFile(dir + "/plain.grp", grp(entries));
    writeFile(dir + "/package.ssi", ssi(entries, v2));
    writeFile(dir + "/outer.grp", grp({{"FIRST.TXT", "0123456789"},
                                       {"INNER.GRP", std::string(inner.begin(), inner.end())},
                                       {"LAST.TXT", "zz"}}));
    struct Step {
        int32_t offset;
        int whence;
        int32_t position; // the seek's result
        int32_t readLength;
        const char* read; // what a read of readLength gives there
    };
    const Step steps[] = {
        {4, 0, 4, 3, "efg"},       // from the start; the position is then 7
        {2, 1, 9, 2, "jk"},        // forward from the current place
        {-8, 1, 3, 4, "defg"},     // back from the current place (11)
        {0, 0, 0, 5, "abcde"},     // back to 0
        {0, 1, 5, 20, "fghijklm"}, // a read that reaches the member's end returns only what is left
        {0, 1, 13, 4, ""},         // at the end: nothing
        {-3, 2, 10, 9, "klm"},     // from the end
        {-13, 2, 0, 1, "a"},       {11, 1, 12, 1, "m"},
        {20, 0, 20, 4, ""}, // past the end: allowed, nothing read
        {-16, 1, 4, 2, "ef"},
    };
    const char* groups[] = {"plain.grp", "package.ssi", "outer.grp"};
    for (int g = 0; g < 3; g++) {
        SCOPED_TRACE(groups[g]);
        vfs_closeGroupFiles();
        ASSERT_EQ(vfs_addGroupFile(groups[g]), 0);
        if (g == 2) {
            ASSERT_EQ(vfs_addGroupFile("inner.grp"), 1);
        }
        const VfsHandle handle = vfs_open("middle.dat", 0);
        ASSERT_GE(handle, 0);
        EXPECT_EQ(vfs_length(handle), 13);
        for (const Step& st : steps) {
            SCOPED_TRACE(testing::Message() << "seek " << st.offset << " whence " << st.whence);
            EXPECT_EQ(vfs_seek(handle, st.offset, st.whence), st.position);
            EXPECT_EQ(vfs_tell(handle), st.position);
            char buffer[32] = {};
            const int32_t n = vfs_read(handle, buffer, st.readLength);
            EXPECT_EQ(std::string(buffer, size_t(std::max(n, 0))), st.read);
            EXPECT_EQ(vfs_tell(handle), st.position + int32_t(std::strlen(st.read)));
        }
        vfs_close(handle);
    }
}

TEST_F(GrpTest, BadGroupFilesAreRefusedWithoutHarm) {
    SsiOptions version3;
    version3.version = 3;
    SsiOptions longTitle;
    longTitle.titleLength = 32;
    SsiOptions dirtyTitle;
    dirtyTitle.dirtyTitle = true;
    SsiOptions dirtyText;
    dirtyText.dirtySecondText = true;
    const Entries one = {{"A.TXT", "a"}};
    std::vector<uint8_t> negativeCount = grp(one);
    memcpy(&negativeCount[12], "\xff\xff\xff\xff", 4);
    std::vector<uint8_t> hugeCount = grp(one);
    memcpy(&hugeCount[12], "\x00\x00\x00\x10", 4); // 0x10000000 entries
    std::vector<uint8_t> negativeLength = grp({{"A.TXT", "a"}, {"B.TXT", "bb"}});
    memcpy(&negativeLength[16 + 12], "\xfe\xff\xff\xff", 4);
    std::vector<uint8_t> pastEnd = grp(one);
    pastEnd.pop_back(); // the entry runs past the end of the file
    std::vector<uint8_t> ssiNegative = ssi(one);
    memcpy(&ssiNegative[4], "\xff\xff\xff\xff", 4);
    std::vector<uint8_t> ssiHuge = ssi(one);
    memcpy(&ssiHuge[4], "\x00\x00\x00\x10", 4);
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"ssi version 3", ssi(one, version3)},
        {"ssi title length 32", ssi(one, longTitle)},
        {"ssi title padding", ssi(one, dirtyTitle)},
        {"ssi second text padding", ssi(one, dirtyText)},
        {"grp N = -1", negativeCount},
        {"grp N = 0x10000000", hugeCount},
        {"grp negative entry length", negativeLength},
        {"grp entry past the end", pastEnd},
        {"ssi N = -1", ssiNegative},
        {"ssi N = 0x10000000", ssiHuge},
        {"too short", {'Q', 'u', 'e'}},
        {"empty", {}},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        writeFile(dir + "/bad.grp", bytes);
        EXPECT_EQ(vfs_addGroupFile("bad.grp"), -1);
        EXPECT_EQ(vfs_groupCount(), 0);
    }
    EXPECT_EQ(vfs_addGroupFile("missing.grp"), -1);
    EXPECT_EQ(vfs_addGroupFile(nullptr), -1);
    // An empty GRP is a group with no entries.
    writeFile(dir + "/empty.grp", grp({}));
    EXPECT_EQ(vfs_addGroupFile("empty.grp"), 0);
    EXPECT_EQ(vfs_groupEntryCount(0), 0);
}

TEST_F(GrpTest, DirectoryTooLargeForTheMemoryIsRefused) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit cannot be combined with AddressSanitizer's shadow memory";
#else
    // A sparse 2 GiB file whose header claims 2^27 zero-named, empty entries: the directory is within
    // the file, but holding it would take more than the 1 GiB of address space left to the reader (the
    // entry limit refuses it before anything is allocated).
    const int32_t count = 1 << 27;
    std::vector<uint8_t> header = grp({});
    memcpy(&header[12], &count, 4);
    const std::string path = dir + "/sparse.grp";
    writeFile(path, header);
    ASSERT_EQ(truncate(path.c_str(), 16 + 16 * int64_t(count)), 0);
    EXPECT_EXIT(
        {
            long pages = 0;
            if (FILE* statm = fopen("/proc/self/statm", "r")) {
                if (fscanf(statm, "%ld", &pages) != 1) pages = 0;
                fclose(statm);
            }
            struct rlimit limit;
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 30);
            setrlimit(RLIMIT_AS, &limit);
            const int result = vfs_addGroupFile("sparse.grp");
            _exit(result == -1 && vfs_groupCount() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

// Directories of exactly VFS_GROUP_MAX_ENTRIES entries are read (all empty and nameless, but the last
// one); one more entry is refused with the limit in the message, before anything is allocated for it.
// The files are sparse: 4 MiB for the GRP directory, 31 MiB for the .ssi one.
TEST_F(GrpTest, GroupsHoldAtMostTheDocumentedNumberOfEntries) {
    LogCapture log;
    log.attach();
    struct Case {
        const char* file;
        int64_t headerBytes, recordBytes;
        int32_t count;
        const char* problem;
    };
    const Case cases[] = {
        {"most.grp", 16, 16, VFS_GROUP_MAX_ENTRIES, nullptr},
        {"over.grp", 16, 16, VFS_GROUP_MAX_ENTRIES + 1,
         "over.grp: 262145 entries are more than a group may hold (262144)"},
        {"claim.grp", 16, 16, INT32_MAX,
         "claim.grp: 2147483647 entries are more than a group may hold (262144)"},
        {"most.ssi", 254, 121, VFS_GROUP_MAX_ENTRIES, nullptr},
        {"over.ssi", 254, 121, VFS_GROUP_MAX_ENTRIES + 1,
         "over.ssi: 262145 entries are more than a group may hold (262144)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const bool isGrp = c.recordBytes == 16;
        std::vector<uint8_t> head = isGrp ? grp({}) : ssi({});
        memcpy(&head[isGrp ? 12 : 4], &c.count, 4);
        const int64_t dataStart = c.headerBytes + c.recordBytes * std::min<int64_t>(c.count, 1 << 20);
        // The last record is "LAST.TXT", 4 bytes long; its data ends the file.
        Bytes last;
        if (isGrp)
            last.text("LAST.TXT", 12).u32(4);
        else
            last.u8(8).text("LAST.TXT", 12).u32(4);
        ASSERT_EQ(boundstest::writeSparseFile(dir + "/" + c.file, head, dataStart + 4,
                                              dataStart - c.recordBytes, last.data),
                  0);
        log.clear();
        vfs_closeGroupFiles();
        if (c.problem) {
            EXPECT_EQ(vfs_addGroupFile(c.file), -1);
            EXPECT_EQ(vfs_groupCount(), 0);
            EXPECT_EQ(log.lines(), std::vector<std::string>{c.problem});
            continue;
        }
        ASSERT_EQ(vfs_addGroupFile(c.file), 0);
        EXPECT_EQ(vfs_groupEntryCount(0), VFS_GROUP_MAX_ENTRIES);
        EXPECT_EQ(read("last.txt"), std::string(4, '\0'));
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST_F(GrpTest, LargestDirectoryIsReadInPieces) {
    if (!boundstest::kMemoryLimitWorks) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
    // The largest .ssi directory is 31 MiB in the file; held in memory it is 6 MiB of entries and
    // offsets, which fits in 16 MiB of address space only when the file's directory is not read whole.
    std::vector<uint8_t> head = ssi({});
    const int32_t count = VFS_GROUP_MAX_ENTRIES;
    memcpy(&head[4], &count, 4);
    ASSERT_EQ(boundstest::writeSparseFile(dir + "/most.ssi", head, 254 + 121 * int64_t(count)), 0);
    EXPECT_TRUE(
        boundstest::runsWithinMemory(size_t(16) << 20, [] { return vfs_addGroupFile("most.ssi") == 0; }));
}

// The name index against a linear scan, last entry first: 10,000 random entry names (repeating exactly
// and up to case); then, after renames, the index follows the new names.
TEST_F(GrpTest, IndexFindsWhatALinearScanFinds) {
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    Entries entries;
    for (int i = 0; i < 10000; ++i) {
        std::string name;
        for (int length = 1 + int(next() % 4); length > 0; --length)
            name += "aAbBcC_1"[next() % 8];
        entries.push_back({name, std::to_string(i)});
    }
    writeFile(dir + "/big.grp", grp(entries));
    ASSERT_EQ(vfs_addGroupFile("big.grp"), 0);
    auto fold = [](std::string name) {
        for (char& c : name)
            c = char(tolower(uint8_t(c)));
        return name;
    };
    auto check = [&](const std::vector<std::string>& names) {
        std::vector<std::string> folded;
        for (int i = 0; i < vfs_groupEntryCount(0); ++i)
            folded.push_back(fold(vfs_groupEntries(0)[i].name));
        std::set<std::string> seen;
        for (const std::string& query : names) {
            if (!seen.insert(query).second) continue;
            std::string expected = "<none>";
            for (int i = int(folded.size()) - 1; i >= 0 && expected == "<none>"; --i)
                if (folded[size_t(i)] == fold(query)) expected = std::to_string(i);
            ASSERT_EQ(read(query.c_str()), expected) << query;
        }
    };
    std::vector<std::string> names;
    for (auto& [name, data] : entries)
        names.push_back(name);
    names.insert(names.end(), {"absent", "aaaaa", "AbC1_"});
    check(names);
    // Rename the last entries of a few names away and give one entry a name nobody had.
    std::vector<std::string> touched = {"fresh", "FRESH"};
    for (int entry : {9999, 9998, 5000, 17}) {
        touched.push_back(vfs_groupEntries(0)[entry].name);
        ASSERT_EQ(vfs_renameGroupEntry(0, entry, entry == 17 ? "FRESH" : "zz"), 0);
    }
    touched.push_back("zz");
    check(touched);
}

TEST_F(GrpTest, NinthGroupIsRefusedAndEntriesCanBeRenamed) {
    writeFile(dir + "/g.grp", grp({{"A.TXT", "a"}}));
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(vfs_addGroupFile("g.grp"), i);
    EXPECT_EQ(vfs_addGroupFile("g.grp"), -1);
    EXPECT_EQ(vfs_renameGroupEntry(3, 0, "RENAMED.TXTXYZ"), 0);
    EXPECT_STREQ(vfs_groupEntries(3)[0].name, "RENAMED.TXTX");
    EXPECT_EQ(vfs_renameGroupEntry(3, 1, "X"), -1);
    EXPECT_EQ(vfs_renameGroupEntry(9, 0, "X"), -1);
}

} // namespace
