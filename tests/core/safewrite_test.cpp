#include "engine/core/safewrite.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testtools.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class SafeWriteTest : public OstravelTest {
protected:
    std::string path(const std::string& name) { return tempDir() + "/" + name; }
    int save(const std::string& name, const std::string& text, SafeWriteFailure* failure = nullptr) {
        return safewrite_replaceFile(path(name).c_str(), text.data(), text.size(), 0600, failure);
    }
    // The names in the folder, to check that no temporary file is left.
    std::vector<std::string> names() {
        std::vector<std::string> found;
        DIR* folder = opendir(tempDir().c_str());
        while (dirent* entry = readdir(folder))
            if (entry->d_name[0] != '.') found.push_back(entry->d_name);
        closedir(folder);
        std::sort(found.begin(), found.end());
        return found;
    }
    struct stat statOf(const std::string& name) {
        struct stat status = {};
        EXPECT_EQ(lstat(path(name).c_str(), &status), 0) << name;
        return status;
    }
};

TEST_F(SafeWriteTest, ReadOnlyFileIsRefusedAndKept) {
    ASSERT_EQ(writeFile(path("map.map"), std::string("old")), 0);
    ASSERT_EQ(chmod(path("map.map").c_str(), 0444), 0);
    SafeWriteFailure failure;
    EXPECT_EQ(save("map.map", "new", &failure), -1);
    EXPECT_STREQ(failure.step, "open");
    EXPECT_EQ(failure.error, EACCES);
    EXPECT_EQ(readTextFile(path("map.map")), "old");
    EXPECT_EQ(statOf("map.map").st_mode & 07777, 0444u);
    EXPECT_EQ(names(), std::vector<std::string>{"map.map"});
}

TEST_F(SafeWriteTest, ReplacedFileKeepsModeOwnerAndGroup) {
    ASSERT_EQ(writeFile(path("map.map"), std::string("old")), 0);
    ASSERT_EQ(chmod(path("map.map").c_str(), 0664), 0);
    // Another owner and group, where this test may give them (it runs as the superuser in CI).
    const bool otherOwner = geteuid() == 0 && chown(path("map.map").c_str(), 4321, 8765) == 0;
    EXPECT_EQ(save("map.map", "new"), 0);
    EXPECT_EQ(readTextFile(path("map.map")), "new");
    const struct stat status = statOf("map.map");
    EXPECT_EQ(status.st_mode & 07777, 0664u);
    if (otherOwner) {
        EXPECT_EQ(status.st_uid, 4321u);
        EXPECT_EQ(status.st_gid, 8765u);
    }
    EXPECT_EQ(names(), std::vector<std::string>{"map.map"});
}

// A file with a second name is replaced like any other: the name saved through becomes the new file,
// the other keeps the old contents, and a warning says so.
TEST_F(SafeWriteTest, AHardLinkedFileIsReplacedAndItsOtherNameKeepsTheOldContents) {
    LogCapture log(LOG_WARNING);
    ASSERT_EQ(writeFile(path("map.map"), std::string("old contents, longer than the new")), 0);
    ASSERT_EQ(link(path("map.map").c_str(), path("other.map").c_str()), 0);
    const ino_t inode = statOf("map.map").st_ino;
    EXPECT_EQ(save("map.map", "new"), 0);
    EXPECT_EQ(readTextFile(path("map.map")), "new");
    EXPECT_EQ(readTextFile(path("other.map")), "old contents, longer than the new");
    EXPECT_NE(statOf("map.map").st_ino, inode);
    EXPECT_EQ(statOf("other.map").st_ino, inode);
    EXPECT_EQ(statOf("map.map").st_nlink, 1u);
    EXPECT_TRUE(log.has(LOG_WARNING, path("map.map") + " was saved as a new file: its other names (1 hard "
                                                       "links) keep the old contents."))
        << testing::PrintToString(log.lines());
    EXPECT_EQ(names(), (std::vector<std::string>{"map.map", "other.map"}));
}

// A save killed once its temporary file is written and before it takes the file's place (the test's hook
// ends the saving child there, so the moment is certain): the file is whole and old under every name,
// the whole new contents are in the one temporary file left, and the next save removes it.
TEST_F(SafeWriteTest, ASaveKilledBeforeItsRenameLeavesEveryNameWholeAndOld) {
    const std::vector<uint8_t> before = pseudoRandomBytes(100000, 1), after = pseudoRandomBytes(100000, 2);
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "with a second hard link" : "a plain file");
        ASSERT_EQ(writeFile(path("map.map"), before), 0);
        if (linked) {
            ASSERT_EQ(link(path("map.map").c_str(), path("other.map").c_str()), 0);
        }
        fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            safewrite_beforeRenameHook = [](const char*) { raise(SIGKILL); };
            save("map.map", std::string(after.begin(), after.end()));
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save never reached the hook";
        EXPECT_TRUE(readFile(path("map.map")) == before) << "the file is torn or replaced";
        if (linked) {
            EXPECT_TRUE(readFile(path("other.map")) == before) << "the other name is torn";
        }
        const std::vector<std::string> left = safewrite_leftovers(path("map.map").c_str(), false);
        ASSERT_EQ(left.size(), 1u) << testing::PrintToString(names());
        EXPECT_TRUE(readFile(left[0]) == after) << "the temporary file holds the whole new contents";

        EXPECT_EQ(save("map.map", "saved again"), 0);
        EXPECT_EQ(readTextFile(path("map.map")), "saved again");
        if (linked) {
            EXPECT_TRUE(readFile(path("other.map")) == before);
        }
        EXPECT_EQ(names(), linked ? (std::vector<std::string>{"map.map", "other.map"})
                                  : std::vector<std::string>{"map.map"});
        unlink(path("map.map").c_str());
        unlink(path("other.map").c_str());
    }
}

// A successful save removes the temporary files earlier saves of the same file left, and nothing else:
// not another file's, not a name that differs by a character, not a folder, link or FIFO of the pattern,
// not a suffix of one kind of character only (a name the user may have given), and not the temporary
// file of a save still running (which holds its lock).
TEST_F(SafeWriteTest, ASaveRemovesOnlyTheLeftoversOfItsOwnFile) {
    LogCapture log(LOG_INFO);
    ASSERT_EQ(writeFile(path("map.map"), std::string("old")), 0);
    const std::vector<std::string> leftovers = {"map.map.aB3dE9", "map.map.Q7x0zz", "map.map.000abc",
                                                "map.map.ZZZZ9Z"};
    const std::vector<std::string> lookAlikes = {
        "map.map.backup",     "map.map.202612", "map.map.ABCDEF",  "map.map.aB3dE",    "map.map.aB3dE9x",
        "map.map.aB-dE9",     "map.mapXaB3dE9", "xmap.map.aB3dE9", "other.map.aB3dE9", "map.map.aB3dE9.old",
        "map.maptags.aB3dE9", "map.map..B3dE9", "map.map.aB3dÉ"};
    for (const std::string& name : leftovers)
        ASSERT_EQ(writeFile(path(name), std::string("left")), 0);
    for (const std::string& name : lookAlikes)
        ASSERT_EQ(writeFile(path(name), std::string("user's")), 0);
    ASSERT_EQ(mkdir(path("map.map.Dir0ab").c_str(), 0700), 0);
    ASSERT_EQ(symlink("map.map.backup", path("map.map.Lnk0ab").c_str()), 0);
    ASSERT_EQ(mkfifo(path("map.map.Fif0ab").c_str(), 0600), 0);
    ASSERT_EQ(writeFile(path("map.map.Run0ab"), std::string("a save still running")), 0);
    const int running = open(path("map.map.Run0ab").c_str(), O_RDONLY);
    ASSERT_GE(running, 0);
    ASSERT_EQ(flock(running, LOCK_EX), 0);

    std::vector<std::string> listed = safewrite_leftovers(path("map.map").c_str(), false);
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected;
    for (const std::string& name : leftovers)
        expected.push_back(path(name));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);

    EXPECT_EQ(save("map.map", "new"), 0);
    close(running);
    std::vector<std::string> kept = lookAlikes;
    for (const char* name :
         {"map.map", "map.map.Dir0ab", "map.map.Lnk0ab", "map.map.Fif0ab", "map.map.Run0ab"})
        kept.push_back(name);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names(), kept);
    for (const std::string& name : lookAlikes)
        EXPECT_EQ(readTextFile(path(name)), "user's") << name;
    EXPECT_TRUE(
        log.has(LOG_INFO, "Removed " + path("map.map.aB3dE9") + ", left by a save that did not finish."))
        << testing::PrintToString(log.lines());

    // The temporary name of a file named as long as a folder entry allows is cut; so is the pattern.
    const std::string longName = std::string(251, 'm') + ".map";
    const std::string cut = longName.substr(0, 255 - 7);
    ASSERT_EQ(writeFile(path(cut + ".aB3dE9"), std::string("left")), 0);
    EXPECT_EQ(save(longName, "long"), 0);
    EXPECT_EQ(access(path(cut + ".aB3dE9").c_str(), F_OK), -1);
}

// The open's question: which left-over temporary files are newer than the file (by whole seconds and by
// nanoseconds; one of the same time is not).
TEST_F(SafeWriteTest, LeftoversNewerThanTheFileAreTold) {
    ASSERT_EQ(writeFile(path("map.map"), std::string("map")), 0);
    struct Case {
        const char* name;
        time_t seconds;
        long nanoseconds;
        bool newer;
    } cases[] = {
        {"map.map.new0AA", 1700000100, 0, true},
        {"map.map.new0BB", 1700000000, 1, true},
        {"map.map.old0CC", 1699999900, 999999999, false},
        {"map.map.sam0DD", 1700000000, 0, false},
    };
    const auto setTime = [&](const std::string& name, time_t seconds, long nanoseconds) {
        const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, path(name).c_str(), times, 0), 0) << name;
    };
    setTime("map.map", 1700000000, 0);
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        ASSERT_EQ(writeFile(path(c.name), std::string("left")), 0);
        setTime(c.name, c.seconds, c.nanoseconds);
        if (c.newer) expected.push_back(path(c.name));
    }
    std::vector<std::string> newer = safewrite_leftovers(path("map.map").c_str(), true);
    std::sort(newer.begin(), newer.end());
    EXPECT_EQ(newer, expected);
    EXPECT_EQ(safewrite_leftovers(path("map.map").c_str(), false).size(), std::size(cases));
    // No file, no question.
    ASSERT_EQ(unlink(path("map.map").c_str()), 0);
    EXPECT_TRUE(safewrite_leftovers(path("map.map").c_str(), true).empty());
}

TEST_F(SafeWriteTest, SymbolicLinksAreSavedThrough) {
    // A dangling relative link: the file it names is created, the link stays a link.
    ASSERT_EQ(symlink("target.map", path("dangling.map").c_str()), 0);
    EXPECT_EQ(save("dangling.map", "first"), 0);
    EXPECT_TRUE(S_ISLNK(statOf("dangling.map").st_mode));
    EXPECT_EQ(readTextFile(path("target.map")), "first");
    // A chain of two links to an existing file.
    ASSERT_EQ(symlink(path("dangling.map").c_str(), path("chain.map").c_str()), 0);
    EXPECT_EQ(save("chain.map", "second"), 0);
    EXPECT_TRUE(S_ISLNK(statOf("chain.map").st_mode));
    EXPECT_TRUE(S_ISLNK(statOf("dangling.map").st_mode));
    EXPECT_EQ(readTextFile(path("target.map")), "second");
    // A loop of links is refused.
    ASSERT_EQ(symlink("loop2", path("loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", path("loop2").c_str()), 0);
    SafeWriteFailure failure;
    EXPECT_EQ(save("loop1", "x", &failure), -1);
    EXPECT_EQ(failure.error, ELOOP);
    EXPECT_EQ(names(),
              (std::vector<std::string>{"chain.map", "dangling.map", "loop1", "loop2", "target.map"}));
}

// Any name a folder can hold can be saved: the temporary name beside it is cut to fit, also for a name
// of the full 255 characters, both new and replaced, and none is left behind.
TEST_F(SafeWriteTest, NamesUpToTheFolderEntryLimitCanBeSaved) {
    for (const size_t length :
         {size_t(247), size_t(248), size_t(249), size_t(250), size_t(254), size_t(255)}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'm') + ".map";
        SafeWriteFailure failure;
        EXPECT_EQ(save(name, "first", &failure), 0)
            << (failure.step ? failure.step : "") << " " << strerror(failure.error);
        EXPECT_EQ(save(name, "second", &failure), 0);
        EXPECT_EQ(readTextFile(path(name)), "second");
        EXPECT_EQ(names(), std::vector<std::string>{name});
        ASSERT_EQ(unlink(path(name).c_str()), 0);
    }
}

// A short name in a folder whose path alone is longer than a folder entry: only the file's own name
// counts towards the limit.
TEST_F(SafeWriteTest, AShortNameInADeepFolderIsSaved) {
    const std::string folder = std::string(250, 'f') + "/" + std::string(200, 'g');
    ASSERT_EQ(mkdir(path(folder.substr(0, 250)).c_str(), 0700), 0);
    ASSERT_EQ(mkdir(path(folder).c_str(), 0700), 0);
    EXPECT_EQ(save(folder + "/x.map", "deep"), 0);
    EXPECT_EQ(readTextFile(path(folder + "/x.map")), "deep");
    EXPECT_EQ(runTool("ls -A " + shellQuote(path(folder))).output, "x.map\n");
    EXPECT_EQ(runTool("ls -A " + shellQuote(path(folder.substr(0, 250)))).output,
              std::string(200, 'g') + "\n")
        << "the temporary file was made in the target's own folder";
}

// A FIFO (as any file that is neither regular nor a folder) is refused and left as it is, also when a
// link names it; no temporary file is left.
TEST_F(SafeWriteTest, AFileThatIsNotRegularIsRefusedAndKept) {
    ASSERT_EQ(mkfifo(path("pipe.cfg").c_str(), 0600), 0);
    ASSERT_EQ(symlink(path("pipe.cfg").c_str(), path("link.cfg").c_str()), 0);
    for (const char* name : {"pipe.cfg", "link.cfg"}) {
        SCOPED_TRACE(name);
        SafeWriteFailure failure;
        EXPECT_EQ(save(name, "text", &failure), -1);
        EXPECT_STREQ(failure.step, "open");
        EXPECT_EQ(failure.error, EINVAL);
        EXPECT_EQ(failure.path, path("pipe.cfg"));
        EXPECT_TRUE(S_ISFIFO(statOf("pipe.cfg").st_mode));
        EXPECT_EQ(names(), (std::vector<std::string>{"link.cfg", "pipe.cfg"}));
    }
}

TEST_F(SafeWriteTest, NewFileGetsTheGivenMode) {
    EXPECT_EQ(save("new.map", "contents"), 0);
    EXPECT_EQ(statOf("new.map").st_mode & 07777, 0600u);
    EXPECT_EQ(readTextFile(path("new.map")), "contents");
}

} // namespace
