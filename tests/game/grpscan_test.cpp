// Edition detection by size and CRC-32 (sparse files whose CRC is forged, confirmed by Python's zlib), the
// "grpfiles.cache" cases, add-ons without their base, and the add-on's custom-text entry.

#include "game/grpscan.h"

#include "engine/files/grp.h"
#include "engine/files/vfs.h"
#include "game/gamepaths.h"
#include "tests/game/game_testutil.h"
#include "tests/support/savefiles_testutil.h"
#include "tests/support/userlinks_testutil.h"
#include "tools/gen/gen_group.h"

#include <csignal>
#include <cstdio>
#include <map>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <utime.h>

namespace {

using gametest::makeSparse;
using gametest::mtimeOf;

class GroupScanTest : public gametest::GameTest {
protected:
    // The detected list as name -> edition row.
    std::map<std::string, int> detected() const {
        std::map<std::string, int> found;
        for (const DetectedGameData* d = gameext_detectedData; d; d = d->next)
            found[d->name] = int(d->edition - GameEditions);
        return found;
    }
    std::string cache() const { return readTextFile(work + "/" + GAMEEXT_GROUP_CACHE); }
    int checksumLines() const { return log.count("has checksum"); }
    // A cache line as the scan writes it.
    static std::string line(const std::string& name, int64_t size, int32_t mtime, uint32_t crc) {
        char text[512];
        snprintf(text, sizeof text, "\"%s\" %d %d %d\n", name.c_str(), int32_t(size), mtime, int32_t(crc));
        return text;
    }
    // A GRP of `entries` one-byte entries whose last entry is stretched (sparse) so the file has `size`
    // bytes.
    void writeGroup(const std::string& name, int entries, int64_t size) {
        std::vector<GenGroupEntry> list;
        for (int i = 0; i < entries; i++)
            list.push_back(gengroup_textEntry("E" + std::to_string(i) + ".DAT", "x"));
        std::vector<uint8_t> bytes = gengroup_writeGrp(list);
        const int64_t grow = size - int64_t(bytes.size());
        const size_t lastLength = 16 + 16 * size_t(entries - 1) + 12;
        const uint32_t length = 1 + uint32_t(grow);
        memcpy(&bytes[lastLength], &length, 4);
        ASSERT_EQ(writeFile(work + "/" + name, bytes), 0);
        makeSparse(work + "/" + name, size);
    }
};

TEST_F(GroupScanTest, EveryEditionIsIdentifiedBySizeAndCrc) {
    for (int row = 0; row < GAMEEDITION_COUNT; row++)
        makeSparse(work + "/row" + std::to_string(row) + ".grp", GameEditions[row].size,
                   GameEditions[row].crc);
    // Python's zlib confirms every forged CRC.
    const ToolResult python = runPython(work, R"(
import zlib, sys
for row in range(12):
    crc = 0
    with open(f"row{row}.grp", "rb") as f:
        while True:
            block = f.read(1 << 22)
            if not block: break
            crc = zlib.crc32(block, crc)
    print(f"{crc:08X}")
)");
    ASSERT_EQ(python.status, 0);
    std::istringstream lines(python.output);
    for (int row = 0; row < GAMEEDITION_COUNT; row++) {
        std::string hex;
        lines >> hex;
        EXPECT_EQ(std::stoul(hex, nullptr, 16), GameEditions[row].crc) << "row " << row;
    }

    ASSERT_EQ(gameext_scanGroupFiles(), 0);
    const std::map<std::string, int> found = detected();
    ASSERT_EQ(found.size(), size_t(GAMEEDITION_COUNT));
    for (int row = 0; row < GAMEEDITION_COUNT; row++)
        EXPECT_EQ(found.at("row" + std::to_string(row) + ".grp"), row);
    // Rows 6 and 7 have the same size and are still told apart.
    EXPECT_EQ(GameEditions[6].size, GameEditions[7].size);
    EXPECT_EQ(checksumLines(), GAMEEDITION_COUNT);
    EXPECT_TRUE(log.has(LOG_INFO, " row4.grp has checksum 0xdaa6bece"));
}

TEST_F(GroupScanTest, NearMissesMatchNothingAndOversizedFilesAreNeverRead) {
    const GameEdition& row = GameEditions[4];
    makeSparse(work + "/changed.grp", row.size, row.crc);
    const int fd = open((work + "/changed.grp").c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(fd, "\x01", 1, 1000), 1);
    close(fd);
    makeSparse(work + "/longer.grp", int64_t(row.size) + 1, row.crc);
    int64_t largest = 0;
    for (const GameEdition& e : GameEditions)
        largest = std::max<int64_t>(largest, e.size);
    makeSparse(work + "/huge.grp", largest + 1, GameEditions[8].crc);

    gameext_scanGroupFiles();
    EXPECT_TRUE(detected().empty());
    EXPECT_TRUE(log.contains(" changed.grp has checksum"));
    EXPECT_TRUE(log.contains(" longer.grp has checksum 0xdaa6bece"));
    EXPECT_FALSE(log.contains("huge.grp"));
    EXPECT_EQ(cache().find("huge.grp"), std::string::npos);
    EXPECT_NE(cache().find("\"longer.grp\""), std::string::npos);
}

TEST_F(GroupScanTest, FindEditionNeedsCrcAndSize) {
    EXPECT_EQ(gameext_findEdition(0x08A7FA1F, 26056769), &GameEditions[6]);
    EXPECT_EQ(gameext_findEdition(0x4227F535, 26056769), &GameEditions[7]);
    EXPECT_EQ(gameext_findEdition(0x4227F535, 26056770), nullptr);
    EXPECT_EQ(gameext_findEdition(0x7545319F, 47537951), nullptr);
}

// The cache cases.
TEST_F(GroupScanTest, SecondScanUsesTheCacheAndWritesTheSameLines) {
    ASSERT_EQ(writeFile(work + "/a.grp", "alpha"), 0);
    ASSERT_EQ(writeFile(work + "/b.dat", "beta!"), 0);
    ASSERT_EQ(writeFile(work + "/notes.txt", "not scanned"), 0);
    gameext_scanGroupFiles();
    EXPECT_EQ(checksumLines(), 2);
    const std::string first = cache();
    // The most recently added first: the ".dat" pattern comes after ".grp".
    const ToolResult crcs = runPython(work, "import zlib\nprint(zlib.crc32(b'alpha'), zlib.crc32(b'beta!'))");
    std::istringstream in(crcs.output);
    uint32_t alpha, beta;
    in >> alpha >> beta;
    EXPECT_EQ(first, line("b.dat", 5, mtimeOf(work + "/b.dat"), beta) +
                         line("a.grp", 5, mtimeOf(work + "/a.grp"), alpha));

    log.clear();
    gameext_scanGroupFiles();
    EXPECT_EQ(checksumLines(), 0);
    EXPECT_EQ(cache(), first);
}

// "grpfiles.cache" is a name the program makes for itself: a symbolic link under it (to a user's file out
// of the folder or in it, dangling, or to another link) is replaced by the cache, never written through;
// the user's file keeps its bytes, and nothing is made where a dangling link led. (Before, the cache was
// written through the link: the user's file was replaced by the cache, and a dangling link's file made
// out of the folder.)
TEST_F(GroupScanTest, ALinkUnderTheCachesNameIsReplacedByTheCache) {
    ASSERT_EQ(writeFile(work + "/a.grp", "alpha"), 0);
    ASSERT_EQ(writeFile(work + "/b.dat", "beta!"), 0);
    const ToolResult crcs = runPython(work, "import zlib\nprint(zlib.crc32(b'alpha'), zlib.crc32(b'beta!'))");
    std::istringstream in(crcs.output);
    uint32_t alpha = 0, beta = 0;
    in >> alpha >> beta;
    const std::string expected =
        line("b.dat", 5, mtimeOf(work + "/b.dat"), beta) + line("a.grp", 5, mtimeOf(work + "/a.grp"), alpha);
    for (const userlinks::Row& link : userlinks::kRows) {
        SCOPED_TRACE(link.what);
        unlink((work + "/" + GAMEEXT_GROUP_CACHE).c_str());
        unlink((work + "/user-file").c_str());
        const std::string outside = tempDir() + "/outside" + std::to_string(int(link.kind));
        const userlinks::Planted planted =
            userlinks::plant(work, outside, GAMEEXT_GROUP_CACHE, link.kind, "a user's own text\n");
        log.clear();
        ASSERT_EQ(gameext_scanGroupFiles(), 0);
        userlinks::expectReplaced(planted);
        EXPECT_EQ(cache(), expected);
        EXPECT_TRUE(log.contains(std::string(GAMEEXT_GROUP_CACHE) + " was a symbolic link: it is replaced"));
    }
}

// Every pattern is scanned, in its order (".grp", ".ssi", ".dat", ".zip"), whatever the files' own
// order; the cache lists the most recently added first. Other files are not looked at.
TEST_F(GroupScanTest, EveryPatternIsScannedInItsOrder) {
    const char* const names[] = {"a.zip", "b.dat", "c.ssi", "d.grp", "e.txt"};
    for (const char* name : names)
        ASSERT_EQ(writeFile(work + "/" + name, std::string("contents of ") + name), 0);
    gameext_scanGroupFiles();
    const ToolResult crcs = runPython(work, R"(
import zlib
for name in ["a.zip", "b.dat", "c.ssi", "d.grp"]:
    print(zlib.crc32(b"contents of " + name.encode()))
)");
    ASSERT_EQ(crcs.status, 0);
    std::istringstream in(crcs.output);
    uint32_t crc[4];
    for (uint32_t& c : crc)
        in >> c;
    std::string expected;
    for (int k = 0; k < 4; k++)
        expected += line(names[k], 12 + 5, mtimeOf(work + "/" + names[k]), crc[k]);
    EXPECT_EQ(cache(), expected);
    EXPECT_EQ(checksumLines(), 4);
}

// A cached line is used only for the file it names exactly, and never for an empty file: otherwise the
// file is read again and the line dropped.
TEST_F(GroupScanTest, CachedLinesAreUsedOnlyForTheirOwnNonEmptyFile) {
    ASSERT_EQ(writeFile(work + "/a.grp", "alpha"), 0);
    ASSERT_EQ(writeFile(work + "/empty.grp", ""), 0);
    const GameEdition& edition = GameEditions[4];
    struct Case {
        const char* what;
        std::string cached; // the cache's text before the scan
        bool aRead;         // a.grp's checksum is computed
    } cases[] = {
        {"a line for the name in capitals", line("A.GRP", 5, mtimeOf(work + "/a.grp"), edition.crc), true},
        {"a line for the empty file", line("empty.grp", 0, mtimeOf(work + "/empty.grp"), 0x1234), true},
    };
    const ToolResult crc = runPython(work, "import zlib\nprint(zlib.crc32(b'alpha'))");
    const uint32_t alpha = uint32_t(std::stoul(crc.output));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(writeFile(work + "/" + GAMEEXT_GROUP_CACHE, c.cached), 0);
        log.clear();
        gameext_scanGroupFiles();
        EXPECT_TRUE(detected().empty());
        EXPECT_EQ(log.contains(" a.grp has checksum"), c.aRead);
        EXPECT_FALSE(log.contains("empty.grp"));
        EXPECT_EQ(cache(), line("a.grp", 5, mtimeOf(work + "/a.grp"), alpha));
    }
}

// A name of the longest length a cache line holds (255 bytes) is cached like any other.
TEST_F(GroupScanTest, TheLongestNameIsCached) {
    const std::string name = std::string(GAMEEXT_CACHE_NAME_MAX - 4, 'n') + ".grp";
    ASSERT_EQ(writeFile(work + "/" + name, "gamma"), 0);
    gameext_scanGroupFiles();
    EXPECT_NE(cache().find("\"" + name + "\" 5 "), std::string::npos);
}

TEST_F(GroupScanTest, TouchedFileIsReadAgain) {
    ASSERT_EQ(writeFile(work + "/a.grp", "alpha"), 0);
    ASSERT_EQ(writeFile(work + "/b.grp", "beta!"), 0);
    gameext_scanGroupFiles();
    struct utimbuf times = {mtimeOf(work + "/a.grp") + 100, mtimeOf(work + "/a.grp") + 100};
    ASSERT_EQ(utime((work + "/a.grp").c_str(), &times), 0);
    log.clear();
    gameext_scanGroupFiles();
    EXPECT_EQ(checksumLines(), 1);
    EXPECT_TRUE(log.contains(" a.grp has checksum"));
    EXPECT_NE(cache().find(std::to_string(times.modtime)), std::string::npos);
}

TEST_F(GroupScanTest, CrcWithTheTopBitRoundTripsAsANegativeDecimal) {
    // Forged so that the CRC is 0xF21A6B35 (row 5's CRC, not its size: no edition).
    makeSparse(work + "/top.grp", 1000, 0xF21A6B35);
    gameext_scanGroupFiles();
    const std::string expected = line("top.grp", 1000, mtimeOf(work + "/top.grp"), 0xF21A6B35);
    EXPECT_EQ(cache(), expected);
    EXPECT_NE(expected.find(" -233149643\n"), std::string::npos);
    CachedGroupFile* read = gameext_readGroupCache(GAMEEXT_GROUP_CACHE);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->crc, 0xF21A6B35u);
    gameext_freeCachedGroupFiles(read);
    log.clear();
    gameext_scanGroupFiles();
    EXPECT_EQ(checksumLines(), 0);
    EXPECT_EQ(cache(), expected);
}

// Where the file system has no hard links and no rename that refuses to replace (FAT or exFAT through
// FUSE, a cloud-drive mount), the cache is written and rewritten all the same, both ways of making its
// temporary file, and nothing is left beside it.
TEST_F(GroupScanTest, TheCacheIsWrittenWhereTheFileSystemHasNoHardLinks) {
    makeSparse(work + "/top.grp", 1000, 0xF21A6B35);
    const std::string expected = line("top.grp", 1000, mtimeOf(work + "/top.grp"), 0xF21A6B35);
    hardLinkError = EPERM;
    safewrite_failCallHook = refuseHardLinks;
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        safewrite_useUnnamedFiles = unnamed;
        ASSERT_EQ(writeFile(work + "/" + GAMEEXT_GROUP_CACHE, std::string("\"old.grp\" 1 2 3\n")), 0);
        gameext_scanGroupFiles();
        EXPECT_EQ(cache(), expected);
        EXPECT_EQ(runTool("ls -A " + shellQuote(work)).output,
                  std::string(GAMEEXT_GROUP_CACHE) + "\ntop.grp\n");
    }
}

TEST_F(GroupScanTest, GarbageLineKeepsTheLinesBeforeIt) {
    for (const char* name : {"a.grp", "b.grp", "c.grp"})
        ASSERT_EQ(writeFile(work + "/" + name, std::string("data of ") + name), 0);
    const std::string text = line("a.grp", 13, mtimeOf(work + "/a.grp"), 0x1234) + "\"b.grp\" twelve 1 2\n" +
                             line("c.grp", 13, mtimeOf(work + "/c.grp"), 0x5678);
    ASSERT_EQ(writeFile(work + "/" + GAMEEXT_GROUP_CACHE, text), 0);
    gameext_scanGroupFiles();
    EXPECT_FALSE(log.contains(" a.grp has checksum"));
    EXPECT_TRUE(log.contains(" b.grp has checksum"));
    EXPECT_TRUE(log.contains(" c.grp has checksum"));
    EXPECT_NE(cache().find(line("a.grp", 13, mtimeOf(work + "/a.grp"), 0x1234)), std::string::npos);
}

// A cache cut short (a full disk while it was written) ends in a line without its line end, whose last
// number may have lost digits: that line is not used, its file is read again and cached whole; the
// lines before it still count.
TEST_F(GroupScanTest, ALastLineCutShortIsNotUsed) {
    ASSERT_EQ(writeFile(work + "/a.grp", "alpha"), 0);
    ASSERT_EQ(writeFile(work + "/b.grp", "beta!"), 0);
    const std::string whole = line("b.grp", 5, mtimeOf(work + "/b.grp"), 0x1234);
    const std::string last = line("a.grp", 5, mtimeOf(work + "/a.grp"), 1281416897);
    const size_t checksumAt = last.rfind(' ') + 1;
    struct Case {
        const char* what;
        size_t kept; // bytes of the last line left
        bool used;
    } cases[] = {
        {"whole", last.size(), true},
        {"cut before its line end", last.size() - 1, false},
        {"cut inside the checksum", checksumAt + 4, false},
        {"cut after the modification time", checksumAt - 1, false},
        {"cut inside the name", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(writeFile(work + "/" + GAMEEXT_GROUP_CACHE, whole + last.substr(0, c.kept)), 0);
        log.clear();
        gameext_scanGroupFiles();
        EXPECT_FALSE(log.contains(" b.grp has checksum"));
        EXPECT_EQ(log.contains(" a.grp has checksum"), !c.used);
        EXPECT_EQ(cache().find(last) != std::string::npos, c.used) << cache();
        EXPECT_EQ(cache().find(" 1281\n"), std::string::npos) << "the cut checksum was written back";
        EXPECT_EQ(cache().back(), '\n');
    }
}

// The cache is replaced whole: a write that fails half-way (here past a file-size limit, in a child
// process) leaves the old cache as it was and no temporary file beside it.
TEST_F(GroupScanTest, AFailedCacheWriteKeepsTheOldCache) {
    ASSERT_EQ(writeFile(work + "/a.grp", "alpha"), 0);
    gameext_scanGroupFiles();
    const std::string before = cache();
    ASSERT_GT(before.size(), 16u);
    ASSERT_EQ(writeFile(work + "/b.grp", "beta!"), 0);
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        gameext_scanGroupFiles();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(cache(), before);
    EXPECT_EQ(runTool("ls -A " + shellQuote(work)).output,
              "a.grp\nb.grp\n" + std::string(GAMEEXT_GROUP_CACHE) + "\n");
    // Without the limit the next scan writes both lines.
    gameext_scanGroupFiles();
    EXPECT_NE(cache().find("\"b.grp\""), std::string::npos);
    EXPECT_NE(cache().find("\"a.grp\""), std::string::npos);
}

TEST_F(GroupScanTest, VanishedFilesLineIsDropped) {
    ASSERT_EQ(writeFile(work + "/a.grp", "alpha"), 0);
    ASSERT_EQ(writeFile(work + "/" + GAMEEXT_GROUP_CACHE,
                        line("gone.grp", 5, 1000, 0x1234) + line("a.grp", 5, mtimeOf(work + "/a.grp"), 0x99)),
              0);
    gameext_scanGroupFiles();
    EXPECT_EQ(cache(), line("a.grp", 5, mtimeOf(work + "/a.grp"), 0x99));
}

TEST_F(GroupScanTest, LoneAddOnIsDroppedButCached) {
    const GameEdition& addOn = GameEditions[10];
    makeSparse(work + "/addon.grp", addOn.size, addOn.crc);
    gameext_scanGroupFiles();
    EXPECT_TRUE(detected().empty());
    EXPECT_EQ(cache(), line("addon.grp", addOn.size, mtimeOf(work + "/addon.grp"), addOn.crc));
    // With the base present it stays.
    makeSparse(work + "/base.grp", GameEditions[0].size, GameEditions[0].crc);
    gameext_scanGroupFiles();
    EXPECT_EQ(detected(), (std::map<std::string, int>{{"addon.grp", 10}, {"base.grp", 0}}));
}

// Several add-ons without their base are all dropped, however they lie in the list; a full game that
// needs nothing stays.
TEST_F(GroupScanTest, EveryAddOnWithoutItsBaseIsDropped) {
    for (const int row : {10, 11, 4})
        makeSparse(work + "/row" + std::to_string(row) + ".grp", GameEditions[row].size,
                   GameEditions[row].crc);
    gameext_scanGroupFiles();
    EXPECT_EQ(detected(), (std::map<std::string, int>{{"row4.grp", 4}}));
}

TEST_F(GroupScanTest, NamingAnAddOnOpensTheBaseFirst) {
    writeGroup("base.grp", 3, GameEditions[0].size);
    writeGroup("addon.grp", 5, GameEditions[11].size);
    ASSERT_EQ(
        writeFile(
            work + "/" + GAMEEXT_GROUP_CACHE,
            line("base.grp", GameEditions[0].size, mtimeOf(work + "/base.grp"), GameEditions[0].crc) +
                line("addon.grp", GameEditions[11].size, mtimeOf(work + "/addon.grp"), GameEditions[11].crc)),
        0);
    setenv("KRGRP", "ADDON.GRP", 1);
    strcpy(gameext_mainDataName, "ADDON.GRP");
    gameext_chooseMainData();
    ASSERT_NE(gameext_selectedData, nullptr);
    EXPECT_STREQ(gameext_selectedData->name, "addon.grp");
    gameext_openMainData();
    ASSERT_EQ(vfs_groupCount(), 2);
    EXPECT_EQ(vfs_groupEntryCount(0), 3);
    EXPECT_EQ(vfs_groupEntryCount(1), 5);
    EXPECT_STREQ(gameext_mainDataName, "addon.grp");
    const std::vector<std::string> lines = log.lines();
    const auto base = std::find(lines.begin(), lines.end(), "Using \"base.grp\" as main game data file.");
    const auto addon = std::find(lines.begin(), lines.end(), "Using \"addon.grp\" as main game data file.");
    ASSERT_NE(base, lines.end());
    ASSERT_NE(addon, lines.end());
    EXPECT_LT(base, addon);
}

TEST_F(GroupScanTest, CustomTextEntryIsRenamedOnlyInAGroupThatHasIt) {
    struct Case {
        int entries;
        bool renamed;
    };
    for (const Case c : {Case{60, true}, Case{40, false}, Case{54, true}, Case{53, false}}) {
        SCOPED_TRACE(c.entries);
        vfs_closeGroupFiles();
        log.clear();
        makeSparse(work + "/base.grp", GameEditions[0].size);
        writeGroup("addon.grp", c.entries, GameEditions[9].size);
        // A forged cache line claims the add-on edition whose post-process renames entry 53.
        ASSERT_EQ(writeFile(work + "/" + GAMEEXT_GROUP_CACHE,
                            line("base.grp", GameEditions[0].size, mtimeOf(work + "/base.grp"),
                                 GameEditions[0].crc) +
                                line("addon.grp", GameEditions[9].size, mtimeOf(work + "/addon.grp"),
                                     GameEditions[9].crc)),
                  0);
        strcpy(gameext_mainDataName, "addon.grp");
        gameext_chooseMainData();
        gameext_openMainData();
        // The base is no group file: it fails to open, and the add-on becomes group 0.
        ASSERT_EQ(vfs_groupCount(), 1);
        const GroupFileEntry* entries = vfs_groupEntries(0);
        ASSERT_NE(entries, nullptr);
        ASSERT_EQ(vfs_groupEntryCount(0), c.entries);
        if (c.renamed) {
            EXPECT_STREQ(entries[53].name, "ATCUSTOM.TXT");
            EXPECT_STREQ(entries[52].name, "E52.DAT");
        } else {
            for (int i = 0; i < c.entries; i++)
                EXPECT_EQ(std::string(entries[i].name), "E" + std::to_string(i) + ".DAT");
            EXPECT_TRUE(log.contains("custom text is left unnamed"));
        }
    }
}

TEST_F(GroupScanTest, CustomTextRefusesGroupsThatAreNotOpen) {
    gameext_setAddOnCustomText(-1);
    gameext_setAddOnCustomText(3);
    gameext_setAddOnCustomText(8);
    EXPECT_EQ(log.count("custom text is left unnamed"), 3);
}

} // namespace
