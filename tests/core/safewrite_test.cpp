#include "engine/core/safewrite.h"
#include "tests/support/fixture.h"
#include "tests/support/savefiles_testutil.h"
#include "tests/support/logcapture.h"
#include "tests/support/testtools.h"
#include "tests/support/userlinks_testutil.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class SafeWriteTest : public OstravelTest {
protected:
    void TearDown() override {
        if (!memoryFolder.empty()) std::filesystem::remove_all(memoryFolder);
        OstravelTest::TearDown();
    }
    // The folder the test's files lie in: the test's temporary folder, or one on the memory file system
    // once useMemoryFolder was called (where there is one).
    const std::string& dir() { return memoryFolder.empty() ? tempDir() : memoryFolder; }
    void useMemoryFolder() { memoryFolder = makeMemoryFolder(); }
    std::string path(const std::string& name) { return dir() + "/" + name; }
    int save(const std::string& name, const std::string& text, SafeWriteFailure* failure = nullptr) {
        return safewrite_replaceFile(path(name).c_str(), text.data(), text.size(), 0600, failure);
    }
    // The names in the folder, to check that no temporary file is left.
    std::string memoryFolder;
    std::vector<std::string> names() {
        std::vector<std::string> found;
        DIR* folder = opendir(dir().c_str());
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
    // A save of `name` the named way, killed at its first file call `call` (as a crash or a kill would
    // stop it): what it leaves is in the folder.
    void saveKilledAt(const std::string& name, const char* call, bool work = false) {
        static const char* killAt;
        killAt = call;
        fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            safewrite_useUnnamedFiles = false;
            safewrite_fileCallHook = [](const char* at) {
                if (strcmp(at, killAt) == 0) raise(SIGKILL);
            };
            if (work)
                safewrite_replaceWork(path(name).c_str(), "part", 4, 0600, nullptr);
            else
                save(name, "part");
            _exit(0);
        }
        ASSERT_EQ(waitpid(child, nullptr, 0), child);
    }
    // The names in the folder that begin with `start`.
    std::vector<std::string> namesStarting(const std::string& start) {
        std::vector<std::string> found;
        for (const std::string& name : names())
            if (name.rfind(start, 0) == 0) found.push_back(name);
        return found;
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

// A replaced file keeps its mode, its owner and its group, also where only the group differs from the
// saver's; a save of either kind removes what a killed save of it left part-way. Both kinds of save.
TEST_F(SafeWriteTest, ReplacedFileKeepsModeOwnerAndGroup) {
    struct Owner {
        const char* what;
        uid_t owner;
        gid_t group;
    };
    // Another owner or group where this test may give them (it runs as the superuser in CI).
    const std::vector<Owner> owners = geteuid() == 0
                                          ? std::vector<Owner>{{"another owner and group", 4321, 8765},
                                                               {"another group only", geteuid(), 8765}}
                                          : std::vector<Owner>{{"the saver's own", geteuid(), getegid()}};
    for (const bool work : {false, true})
        for (const auto& o : owners) {
            SCOPED_TRACE(std::string(o.what) + (work ? ", the user's work" : ", a remade file"));
            ASSERT_EQ(writeFile(path("map.map"), std::string("old")), 0);
            ASSERT_EQ(chmod(path("map.map").c_str(), 0664), 0);
            ASSERT_EQ(chown(path("map.map").c_str(), o.owner, o.group), 0);
            saveKilledAt("map.map", "flush", work);
            ASSERT_EQ(namesStarting("map.map.ostravel-part-").size(), 1u) << testing::PrintToString(names());
            EXPECT_EQ(work ? safewrite_replaceWork(path("map.map").c_str(), "new", 3, 0600, nullptr)
                           : save("map.map", "new"),
                      0);
            EXPECT_EQ(readTextFile(path("map.map")), "new");
            const struct stat status = statOf("map.map");
            EXPECT_EQ(status.st_mode & 07777, 0664u);
            EXPECT_EQ(status.st_uid, o.owner);
            EXPECT_EQ(status.st_gid, o.group);
            EXPECT_EQ(names(), std::vector<std::string>{"map.map"}) << "the part-way leftover is left";
            ASSERT_EQ(unlink(path("map.map").c_str()), 0);
        }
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

void setTime(const std::string& path, time_t seconds, long nanoseconds = 0) {
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

constexpr time_t kMapTime = 1700000000;

// A save killed once its temporary file is written and before it takes the file's place: the file is
// whole and old under every name, and the whole new contents are in the one temporary file left, under
// a name of the saves' own pattern. The next save keeps it (it is newer than the file was: it may hold
// work the file lacks); the save after that removes it. Both ways of making the temporary file.
TEST_F(SafeWriteTest, ASaveKilledBeforeItsRenameLeavesEveryNameWholeAndOld) {
    const std::vector<uint8_t> before = pseudoRandomBytes(100000, 1), after = pseudoRandomBytes(100000, 2);
    for (const bool unnamed : {true, false})
        for (const bool linked : {false, true}) {
            SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + (linked ? ", a second hard link" : ""));
            ASSERT_EQ(writeFile(path("map.map"), before), 0);
            if (linked) {
                ASSERT_EQ(link(path("map.map").c_str(), path("other.map").c_str()), 0);
            }
            const std::string left =
                leaveLeftover(path("map.map"), std::string(after.begin(), after.end()), unnamed);
            ASSERT_FALSE(left.empty()) << testing::PrintToString(names());
            EXPECT_TRUE(readFile(path("map.map")) == before) << "the file is torn or replaced";
            if (linked) {
                EXPECT_TRUE(readFile(path("other.map")) == before) << "the other name is torn";
            }
            EXPECT_TRUE(readFile(left) == after) << "the temporary file holds the whole new contents";
            const std::string leftName = left.substr(tempDir().size() + 1);
            EXPECT_EQ(leftName.rfind("map.map.ostravel-save-", 0), 0u) << leftName;
            EXPECT_EQ(leftName.size(), strlen("map.map.ostravel-save-") + 20) << leftName;
            std::vector<std::string> expected = {"map.map", leftName};
            if (linked) expected.push_back("other.map");
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(names(), expected);

            EXPECT_EQ(save("map.map", "saved again"), 0);
            EXPECT_TRUE(readFile(left) == after) << "the first save after the kill keeps the newer leftover";
            setTime(left, kMapTime); // older than the file now, whatever the clock's grain
            EXPECT_EQ(save("map.map", "saved twice"), 0);
            EXPECT_EQ(readTextFile(path("map.map")), "saved twice");
            if (linked) {
                EXPECT_TRUE(readFile(path("other.map")) == before);
            }
            EXPECT_EQ(names(), linked ? (std::vector<std::string>{"map.map", "other.map"})
                                      : std::vector<std::string>{"map.map"});
            unlink(path("map.map").c_str());
            unlink(path("other.map").c_str());
        }
}

// A successful save removes the temporary files earlier saves of the same file left, when they are its
// own (named by the saves' pattern with a check that holds for the file under the name), older than the
// file, of one name only, and neither locked by a save still running nor open for writing elsewhere; it
// changes nothing else: not a name users give their copies (of every shape the six-character rule once
// took), not a name of the pattern whose check fails (made by hand, or a copy put in a leftover's place),
// not another file's leftover (also of a long name cut to the same stem), not a folder, link or FIFO.
TEST_F(SafeWriteTest, ASaveRemovesOnlyItsOwnIdleOlderLeftovers) {
    LogCapture log(LOG_INFO);
    const std::string longName = std::string(240, 'm') + ".map", longTwin = std::string(240, 'm') + ".mapx";
    ASSERT_EQ(writeFile(path("map.map"), std::string("old")), 0);
    ASSERT_EQ(writeFile(path("other.map"), std::string("other")), 0);
    ASSERT_EQ(writeFile(path(longName), std::string("long")), 0);
    ASSERT_EQ(writeFile(path(longTwin), std::string("twin")), 0);
    struct Leftover {
        const char* what;
        std::string target;
        bool unnamed;
        bool removed;
        std::string path = {};
    } leftovers[] = {
        {"an old one", "map.map", true, true},
        {"an old one made the named way", "map.map", false, true},
        {"a newer one", "map.map", true, false},
        {"one with a second name", "map.map", false, false},
        {"one a save still running locks", "map.map", true, false},
        {"one open for writing", "map.map", false, false},
        {"a copy put in its place", "map.map", true, false},
        {"another file's", "other.map", true, false},
        {"a long name's", longName, false, true},
        {"a long name's twin's (the same cut stem)", longTwin, true, false},
    };
    for (Leftover& l : leftovers) {
        l.path = leaveLeftover(path(l.target), std::string("left: ") + l.what, l.unnamed);
        ASSERT_FALSE(l.path.empty()) << l.what;
        setTime(l.path, kMapTime - 100);
    }
    const auto find = [&](const char* what) {
        return std::find_if(std::begin(leftovers), std::end(leftovers),
                            [&](const Leftover& l) { return strcmp(l.what, what) == 0; })
            ->path;
    };
    setTime(find("a newer one"), kMapTime + 100);
    ASSERT_EQ(link(find("one with a second name").c_str(), path("kept-link.map").c_str()), 0);
    const int locked = open(find("one a save still running locks").c_str(), O_RDONLY);
    ASSERT_GE(locked, 0);
    ASSERT_EQ(flock(locked, LOCK_EX), 0);
    const int writing = open(find("one open for writing").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writing, 0);
    const std::string copied = find("a copy put in its place");
    ASSERT_EQ(runTool("cp -p " + shellQuote(copied) + " " + shellQuote(copied + ".x") + " && mv " +
                      shellQuote(copied + ".x") + " " + shellQuote(copied))
                  .status,
              0);

    const std::vector<std::string> userNames = {
        // Every shape a user's copy takes that the old rule (a dot and six letters or digits of two kinds)
        // took for a temporary file, and some it did not.
        "map.map.Backup", "map.map.final2", "map.map.v2copy", "map.map.Copy01", "map.map.old123",
        "map.map.Draft1", "map.map.backup", "map.map.202612", "map.map.aB3dE9", "map.map.aB3dE9.old",
        "map.maptags.aB3dE9", std::string(240, 'm') + ".map.Keep01",
        // The saves' own pattern, by hand: a check that does not hold, a short or upper-case one.
        "map.map.ostravel-save-0123456789abdeadbeef", "map.map.ostravel-save-0123456789ab",
        "map.map.ostravel-save-0123456789ABDEADBEEF", "map.map.ostravel-new-0123456789ab"};
    for (const std::string& name : userNames)
        ASSERT_EQ(writeFile(path(name), "user's " + name), 0);
    ASSERT_EQ(mkdir(path("map.map.ostravel-save-0123456789ab00000000").c_str(), 0700), 0);
    ASSERT_EQ(symlink(find("an old one").c_str(), path("map.map.ostravel-save-0123456789ab11111111").c_str()),
              0);
    ASSERT_EQ(mkfifo(path("map.map.ostravel-save-0123456789ab22222222").c_str(), 0600), 0);
    setTime(path("map.map"), kMapTime);
    setTime(path(longName), kMapTime);

    // Everything but the leftovers to be removed stays as it is, inode and contents.
    std::map<std::string, FolderEntry> expected = folderSnapshot(tempDir());
    for (const Leftover& l : leftovers)
        if (l.removed) expected.erase(l.path.substr(tempDir().size() + 1));
    expected.erase("map.map");
    expected.erase(longName);

    EXPECT_EQ(save("map.map", "new"), 0);
    EXPECT_EQ(save(longName, "long, new"), 0);
    close(locked);
    close(writing);
    std::map<std::string, FolderEntry> after = folderSnapshot(tempDir());
    EXPECT_EQ(readTextFile(path("map.map")), "new");
    EXPECT_EQ(readTextFile(path(longName)), "long, new");
    after.erase("map.map");
    after.erase(longName);
    for (const auto& [name, entry] : expected)
        EXPECT_TRUE(after.count(name) && after[name] == entry) << name << " was changed or removed";
    for (const auto& [name, entry] : after)
        EXPECT_TRUE(expected.count(name)) << name << " is left";
    EXPECT_TRUE(log.has(LOG_INFO, "Removed " + find("an old one") + ", left by a save that did not finish."))
        << testing::PrintToString(log.lines());
    EXPECT_TRUE(log.has(LOG_INFO, "Kept " + find("a newer one") + ", left by a save that did not finish: " +
                                      path("map.map") + " was not saved after it."))
        << testing::PrintToString(log.lines());
}

// The open's question: which left-over temporary files may hold work the file lacks: every one that does
// not hold the file's very bytes, whatever the dates say (a leftover older than the map, or the map put
// back from an archive dated a day ahead), also one of the same length; one that holds exactly the
// file's bytes holds nothing it lacks, also when it is newer; and every one when the file is not there
// (its first save killed). Files of the pattern whose check fails are no leftovers.
TEST_F(SafeWriteTest, LeftoversThatMayHoldWorkTheFileLacksAreTold) {
    useMemoryFolder();
    const std::string map = "the map's bytes, " + std::string(70000, 'm');
    ASSERT_EQ(writeFile(path("map.map"), map), 0);
    const time_t now = time(nullptr);
    struct Case {
        std::string left;
        time_t mapTime;
        time_t seconds;
        bool told;
    } cases[] = {
        {"left", kMapTime, kMapTime - 100, true},
        {"left", now + 86400, now - 60, true},
        {map.substr(0, map.size() - 1) + "n", kMapTime, kMapTime - 100, true},
        {map + "m", kMapTime, kMapTime - 100, true},
        {map, kMapTime, kMapTime + 100, false},
    };
    ASSERT_EQ(writeFile(path("map.map.ostravel-save-0123456789abdeadbeef"), std::string("by hand")), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left.substr(0, 4) + ", " + std::to_string(c.left.size()) + " bytes");
        const std::string left = leaveLeftover(path("map.map"), c.left, true);
        ASSERT_FALSE(left.empty());
        setTime(left, c.seconds);
        setTime(path("map.map"), c.mapTime);
        EXPECT_EQ(safewrite_leftovers(path("map.map").c_str(), true),
                  c.told ? std::vector<std::string>{left} : std::vector<std::string>{});
        EXPECT_EQ(safewrite_leftovers(path("map.map").c_str(), false), std::vector<std::string>{left});
        // No file: its first save was killed, and the leftover is the only copy.
        ASSERT_EQ(rename(path("map.map").c_str(), path("aside").c_str()), 0);
        EXPECT_EQ(safewrite_leftovers(path("map.map").c_str(), true), std::vector<std::string>{left});
        ASSERT_EQ(rename(path("aside").c_str(), path("map.map").c_str()), 0);
        ASSERT_EQ(unlink(left.c_str()), 0);
    }
}

// The name a kept leftover of FILE gets in these tests: "FILE-kept-N".
std::string keptName(const std::string& file, int n) {
    return n > 9 ? std::string() : file + "-kept-" + std::to_string(n);
}

// A keeping of `file`'s leftovers in a process of its own, killed at its move: its reservation of the first
// free kept name stays behind. Whether it was killed so.
bool killKeepingAtItsMove(const std::string& file) {
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        safewrite_fileCallHook = [](const char* at) {
            if (strcmp(at, "keep") == 0) raise(SIGKILL);
        };
        safewrite_keepLeftovers(file.c_str(), nullptr, keptName);
        _exit(0);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFSIGNALED(status);
}

// A save killed before each of its file calls, both ways of making the temporary file: the file is whole,
// old or new, and a whole new copy left beside it is given a name of its own, the first free one (a file
// of the user's under the first is not written over), by the keeping that an open does; three saves
// after it remove what stopped part-way and leave the kept copy and every file of the user's beside it as
// they were: their own suffixes, a hard link, a symbolic link, a file open for writing.
TEST_F(SafeWriteTest, ASaveKilledAtEachFileCallLeavesItsWorkWholeOrKept) {
    useMemoryFolder();
    const std::string before(30000, 'o'), after = std::string(40000, 'n');
    ASSERT_EQ(writeFile(path("map.map-kept-1"), std::string("the user's own")), 0);
    ASSERT_EQ(link(path("map.map-kept-1").c_str(), path("linked").c_str()), 0);
    ASSERT_EQ(writeFile(path("map.map.bak"), std::string("user's")), 0);
    ASSERT_EQ(writeFile(path("map.map.ostravel-new-0123456789ab"), std::string("user's")), 0);
    ASSERT_EQ(symlink("map.map.bak", path("link.map").c_str()), 0);
    ASSERT_EQ(writeFile(path("draft.map"), std::string("being written")), 0);
    const int writing = open(path("draft.map").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writing, 0);
    const std::map<std::string, FolderEntry> users = folderSnapshot(dir());
    static int killAt;
    int kept = 0, points = 0;
    // Also where the file system has no hard links and no rename that refuses to replace: the unnamed
    // file then cannot be given a name, and the named way renames onto names seen free.
    for (const bool noLinks : {false, true})
        for (const bool unnamed : {true, false})
            for (killAt = 0;; ++killAt) {
                SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + (noLinks ? ", no hard links" : "") +
                             ", killed before call " + std::to_string(killAt));
                safewrite_failCallHook = noLinks ? refuseHardLinks : nullptr;
                ASSERT_EQ(writeFile(path("map.map"), before), 0);
                fflush(nullptr);
                const pid_t child = fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    safewrite_useUnnamedFiles = unnamed;
                    safewrite_fileCallHook = [](const char*) {
                        static int calls;
                        if (calls++ == killAt) raise(SIGKILL);
                    };
                    _exit(save("map.map", after) == 0 ? 0 : 1);
                }
                int status = 0;
                ASSERT_EQ(waitpid(child, &status, 0), child);
                const std::string file = readTextFile(path("map.map"));
                EXPECT_TRUE(file == before || file == after) << "torn: " << file.size() << " bytes";
                const std::vector<SafeWriteKept> moved =
                    safewrite_keepLeftovers(path("map.map").c_str(), nullptr, keptName);
                if (file == before && !moved.empty()) {
                    ASSERT_EQ(moved.size(), 1u);
                    EXPECT_EQ(moved[0].keptAs, path("map.map-kept-2"));
                    EXPECT_EQ(moved[0].file, path("map.map"));
                    EXPECT_EQ(moved[0].leftover.rfind(path("map.map.ostravel-save-"), 0), 0u);
                    EXPECT_EQ(readTextFile(path("map.map-kept-2")), after);
                    ++kept;
                } else {
                    EXPECT_TRUE(moved.empty());
                }
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(save("map.map", "saved " + std::to_string(k)), 0);
                std::map<std::string, FolderEntry> now = folderSnapshot(dir());
                now.erase("map.map");
                if (!moved.empty()) {
                    EXPECT_EQ(readTextFile(path("map.map-kept-2")), after) << "the kept copy is kept";
                    now.erase("map.map-kept-2");
                    ASSERT_EQ(unlink(path("map.map-kept-2").c_str()), 0);
                }
                EXPECT_TRUE(now == users) << testing::PrintToString(names());
                if (WIFEXITED(status)) break; // no call left to kill it before
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
                ++points;
            }
    close(writing);
    // A whole copy is left when the save is killed after it has its name and before its rename: before the
    // close and before the rename, each way.
    EXPECT_EQ(kept, 8);
    EXPECT_GE(points, 36);
}

// What keeping takes: the whole leftovers that may hold work (of the file; with a filter, of every file
// in the folder it accepts, also one that is not there: its first save killed), the newest first under the
// first name; not one with a second name, open for writing or locked by a save still running, nor a file
// the filter refuses. Those that stopped part-way, and a whole one that holds its file's very bytes (newer
// than the file though it is), are removed.
TEST_F(SafeWriteTest, KeepingLeftoversMovesOnlyWholeOnesThatMayHoldWork) {
    useMemoryFolder();
    for (const char* name : {"map.map", "other.map", "older.map", "busy.map", "refused.txt"})
        ASSERT_EQ(writeFile(path(name), std::string("file")), 0);
    const auto leave = [&](const char* file, const char* what, time_t when, bool unnamed = true) {
        const std::string left = leaveLeftover(path(file), what, unnamed);
        EXPECT_FALSE(left.empty()) << what;
        setTime(left, when);
        return left;
    };
    const std::string newest = leave("map.map", "newest", kMapTime + 200);
    const std::string newer = leave("map.map", "newer", kMapTime + 150, false);
    const std::string same = leave("older.map", "file", kMapTime + 100); // the file's very bytes
    const std::string saveAs = leave("new.map", "save as", kMapTime - 100);
    const std::string other = leave("other.map", "other", kMapTime + 100);
    const std::string linked = leave("busy.map", "linked", kMapTime + 100);
    const std::string locked = leave("busy.map", "locked", kMapTime + 100);
    const std::string refused = leave("refused.txt", "refused", kMapTime + 100);
    for (const char* name : {"map.map", "other.map", "older.map", "busy.map", "refused.txt"})
        setTime(path(name), kMapTime);
    ASSERT_EQ(link(linked.c_str(), path("my-link").c_str()), 0);
    const int lock = open(locked.c_str(), O_RDONLY);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    // One that stopped part-way, as a save killed while writing the named way leaves it.
    saveKilledAt("other.map", "flush");
    const auto partWay = [&] {
        for (const std::string& name : names())
            if (name.rfind("other.map.ostravel-part-", 0) == 0) return true;
        return false;
    };
    ASSERT_TRUE(partWay()) << testing::PrintToString(names());
    // Two saves killed before the file made the named way had its checked name: the file is empty, and
    // goes; in the other's place a file of the user's that is not, which stays.
    const auto killedBeforeItsMark = [&] {
        saveKilledAt("other.map", "mark");
        for (const std::string& name : names())
            if (name.rfind("other.map.ostravel-new-", 0) == 0 && readTextFile(path(name)).empty())
                return name;
        return std::string();
    };
    const std::string emptyNew = killedBeforeItsMark();
    ASSERT_FALSE(emptyNew.empty()) << testing::PrintToString(names());
    ASSERT_EQ(rename(path(emptyNew).c_str(), path("aside").c_str()), 0);
    const std::string usersNew = killedBeforeItsMark();
    ASSERT_FALSE(usersNew.empty()) << testing::PrintToString(names());
    ASSERT_EQ(writeFile(path(usersNew), std::string("the user's")), 0);
    ASSERT_EQ(rename(path("aside").c_str(), path(emptyNew).c_str()), 0);

    const std::vector<SafeWriteKept> moved = safewrite_keepLeftovers(
        path("map.map").c_str(), [](const char* name) { return strstr(name, ".map") != nullptr; }, keptName);
    close(lock);
    std::vector<std::pair<std::string, std::string>> got;
    for (const SafeWriteKept& k : moved)
        got.emplace_back(k.leftover, k.keptAs.substr(dir().size() + 1));
    const std::vector<std::pair<std::string, std::string>> expected = {{newest, "map.map-kept-1"},
                                                                       {newer, "map.map-kept-2"},
                                                                       {other, "other.map-kept-1"},
                                                                       {saveAs, "new.map-kept-1"}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(readTextFile(path("map.map-kept-1")), "newest");
    EXPECT_EQ(readTextFile(path("new.map-kept-1")), "save as");
    for (const std::string& stays : {linked, locked, refused})
        EXPECT_EQ(access(stays.c_str(), F_OK), 0) << stays;
    EXPECT_NE(access(same.c_str(), F_OK), 0) << "the copy of the file's very bytes is left";
    EXPECT_FALSE(partWay()) << "the save that stopped part-way is left";
    EXPECT_NE(access(path(emptyNew).c_str(), F_OK), 0) << "the empty file is left";
    EXPECT_EQ(readTextFile(path(usersNew)), "the user's");
}

// A kept name, and the name paired with it, are made the program's own (empty files made where nothing
// was) before a leftover is moved, and only those are renamed over or removed again: a file of the
// user's under either name of a pair passes the pair over; another program that takes a reservation away
// and puts a file of its own there at the moment of the move has that file left as it is; a move the
// folder refuses leaves the leftover where it was and neither reservation behind. Also where the file
// system has neither hard links nor a rename that refuses to replace.
TEST_F(SafeWriteTest, AKeptNameIsMadeTheProgramsOwnBeforeTheMove) {
    useMemoryFolder();
    static std::string takenAway; // the reservation another program replaces at the move, once
    static int refusal;           // the error the move fails with, or 0
    static bool refuseLinks;
    struct Row {
        const char* what;
        std::vector<const char*> users; // files of the user's before the keeping
        const char* replacedAtMove;     // the name another program puts its file under at the move
        int refused;
        const char* keptAs; // empty: left where it was
    } rows[] = {
        {"nothing in the way", {}, nullptr, 0, "map.map-kept-1"},
        {"the user's file under the kept name", {"map.map-kept-1"}, nullptr, 0, "map.map-kept-2"},
        {"the user's file under the paired name", {"map.map-kept-1.pair"}, nullptr, 0, "map.map-kept-2"},
        {"the kept name replaced at the move", {}, "map.map-kept-1", 0, "map.map-kept-2"},
        {"the paired name replaced at the move", {}, "map.map-kept-1.pair", 0, "map.map-kept-1"},
        {"a read-only folder", {}, nullptr, EROFS, ""},
        {"a full folder", {"map.map-kept-1"}, nullptr, ENOSPC, ""},
    };
    for (const bool noLinks : {false, true})
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.what) + (noLinks ? ", no hard links" : ""));
            std::filesystem::remove_all(dir());
            ASSERT_TRUE(std::filesystem::create_directory(dir()));
            ASSERT_EQ(writeFile(path("map.map"), std::string("the map")), 0);
            const std::string left = leaveLeftover(path("map.map"), "the work", true);
            ASSERT_FALSE(left.empty());
            for (const char* name : r.users)
                ASSERT_EQ(writeFile(path(name), std::string("the user's ") + name), 0);
            takenAway = r.replacedAtMove ? path(r.replacedAtMove) : std::string();
            refusal = r.refused;
            safewrite_fileCallHook = [](const char* call) {
                if (strcmp(call, "keep") != 0 || takenAway.empty()) return;
                EXPECT_EQ(readTextFile(takenAway).rfind("ostravel-reserved-name-", 0), 0u)
                    << "not reserved at the move";
                EXPECT_EQ(unlink(takenAway.c_str()), 0);
                EXPECT_EQ(writeFile(takenAway, std::string("another program's")), 0);
                takenAway.clear();
            };
            refuseLinks = noLinks;
            safewrite_failCallHook = [](const char* call) {
                if (strcmp(call, "keep") == 0 && refusal) return refusal;
                return refuseLinks ? refuseHardLinks(call) : 0;
            };
            const std::vector<SafeWriteKept> kept =
                safewrite_keepLeftovers(path("map.map").c_str(), nullptr, [](const std::string& file, int n) {
                    const std::string name = keptName(file, n);
                    return SafeWriteKeptName{name, name + ".pair"};
                });
            safewrite_fileCallHook = nullptr;
            safewrite_failCallHook = nullptr;
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(kept[0].moved, r.keptAs[0] != 0);
            std::map<std::string, std::string> expected = {{"map.map", "the map"}};
            for (const char* name : r.users)
                expected[name] = std::string("the user's ") + name;
            if (r.replacedAtMove) expected[r.replacedAtMove] = "another program's";
            if (r.keptAs[0]) {
                EXPECT_EQ(kept[0].keptAs, path(r.keptAs));
                expected[r.keptAs] = "the work";
            } else {
                expected[left.substr(dir().size() + 1)] = "the work";
            }
            std::map<std::string, std::string> found;
            for (const auto& [name, entry] : folderSnapshot(dir()))
                found[name] = entry.contents;
            EXPECT_EQ(found, expected);
        }
}

// A reservation that another program takes away and makes again at the moment of the move (empty, or a
// copy of the reservation) is never renamed over: the reservation is held open until the move, so that
// the file made in its place cannot be given its inode number (ext4 gives a freed number again at once),
// and it is no reservation; nor does a clean-up remove it. On the test's folder (not the memory file
// system, which never reuses a number).
TEST_F(SafeWriteTest, AnEmptyFileMadeInAReservationsPlaceIsNotRenamedOver) {
    static std::string reserved, madeContents;
    static ino_t reservedInode, madeInode;
    static bool copy;
    for (const bool copied : {false, true}) {
        SCOPED_TRACE(copied ? "a copy of the reservation" : "an empty file");
        copy = copied;
        std::filesystem::remove_all(dir());
        ASSERT_TRUE(std::filesystem::create_directory(dir()));
        ASSERT_EQ(writeFile(path("map.map"), std::string("the map")), 0);
        ASSERT_FALSE(leaveLeftover(path("map.map"), "the work", true).empty());
        reserved = path("map.map-kept-1");
        madeInode = 0;
        safewrite_fileCallHook = [](const char* call) {
            if (strcmp(call, "keep") != 0 || madeInode) return;
            struct stat status;
            EXPECT_EQ(stat(reserved.c_str(), &status), 0);
            reservedInode = status.st_ino;
            madeContents = copy ? readTextFile(reserved) : std::string();
            EXPECT_EQ(unlink(reserved.c_str()), 0);
            EXPECT_EQ(writeFile(reserved, madeContents), 0);
            EXPECT_EQ(stat(reserved.c_str(), &status), 0);
            madeInode = status.st_ino;
        };
        const std::vector<SafeWriteKept> kept =
            safewrite_keepLeftovers(path("map.map").c_str(), nullptr, keptName);
        safewrite_fileCallHook = nullptr;
        EXPECT_NE(madeInode, reservedInode);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].keptAs, path("map.map-kept-2"));
        EXPECT_EQ(readTextFile(path("map.map-kept-1")), madeContents)
            << "the other program's file was renamed over";
        EXPECT_EQ(readTextFile(path("map.map-kept-2")), "the work");
        safewrite_removeReservations(path("map.map").c_str(), [](const char*) { return true; });
        EXPECT_EQ(readTextFile(path("map.map-kept-1")), madeContents)
            << "the other program's file was removed";
        if (copied) {
            EXPECT_EQ(madeContents.size(), 44u);
        }
    }
}

// A keeping killed before each of its file calls (making each reservation, the move, taking the partner's
// back), where the file system has hard links and where it has neither links nor a rename that refuses to
// replace: the next keeping removes the reservations the killed one left and keeps the copy once, under
// the first free name, and never touches a file of the user's under such a name (an empty one, a copy of a
// reservation). A reservation a keeping still holds is never removed.
TEST_F(SafeWriteTest, AKeepingKilledAtEachStepLeavesNothingTheNextKeepingDoesNotTakeBack) {
    useMemoryFolder();
    static int killAt;
    static bool refuseLinks;
    static std::string kept, paired; // the names reserved at the move, looked at then
    struct Row {
        const char* what;
        std::vector<const char*> emptyFiles; // the user's, before the keeping
        const char* copied;                  // a name under which the user put a copy of a reservation
        const char* keptAs;
    } rows[] = {
        {"nothing in the way", {}, nullptr, "map.map-kept-1"},
        {"the user's empty file under the kept name", {"map.map-kept-1"}, nullptr, "map.map-kept-2"},
        {"the user's empty file under the paired name", {"map.map-kept-1.pair"}, nullptr, "map.map-kept-2"},
        {"the user's copy of a reservation under the paired name",
         {},
         "map.map-kept-1.pair",
         "map.map-kept-2"},
    };
    const auto keep = [&] {
        safewrite_removeReservations(path("map.map").c_str(),
                                     [](const char* name) { return strstr(name, "-kept-") != nullptr; });
        return safewrite_keepLeftovers(path("map.map").c_str(), nullptr, [](const std::string& file, int n) {
            const std::string name = keptName(file, n);
            return SafeWriteKeptName{name, name + ".pair"};
        });
    };
    const auto killedAt = [&](int at) {
        killAt = at;
        fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            safewrite_fileCallHook = [](const char*) {
                static int calls;
                if (calls++ == killAt) raise(SIGKILL);
            };
            safewrite_failCallHook = [](const char* call) { return refuseLinks ? refuseHardLinks(call) : 0; };
            keep();
            _exit(0);
        }
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        return WIFSIGNALED(status);
    };
    for (const bool noLinks : {false, true})
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.what) + (noLinks ? ", no hard links" : ""));
            refuseLinks = noLinks;
            std::filesystem::remove_all(dir());
            ASSERT_TRUE(std::filesystem::create_directory(dir()));
            ASSERT_EQ(writeFile(path("map.map"), std::string("the map")), 0);
            // Left once, and put back under its name after each round (a rename keeps what its check is
            // made of).
            const std::string left = leaveLeftover(path("map.map"), "the work", !noLinks);
            ASSERT_FALSE(left.empty());
            for (const char* name : r.emptyFiles)
                ASSERT_EQ(writeFile(path(name), std::string()), 0);
            std::map<std::string, std::string> expected = {{"map.map", "the map"}, {r.keptAs, "the work"}};
            for (const char* name : r.emptyFiles)
                expected[name] = "";
            if (r.copied) {
                // A reservation the user copied aside before it was taken back, and put back later.
                kept = path(r.copied);
                safewrite_fileCallHook = [](const char* call) {
                    if (strcmp(call, "keep") == 0) std::filesystem::copy_file(kept, kept + ".copy");
                };
                keep();
                safewrite_fileCallHook = nullptr;
                expected[r.copied] = readTextFile(path(r.copied) + ".copy");
                ASSERT_EQ(expected[r.copied].rfind("ostravel-reserved-name-", 0), 0u);
                ASSERT_EQ(rename(path("map.map-kept-1").c_str(), left.c_str()), 0);
                ASSERT_EQ(rename((path(r.copied) + ".copy").c_str(), path(r.copied).c_str()), 0);
            }
            int at = 0;
            for (bool killed = true; killed; ++at) {
                SCOPED_TRACE("killed before call " + std::to_string(at));
                ASSERT_LT(at, 40);
                killed = killedAt(at);
                // At its move both names are this keeping's, marked and locked (what tells another
                // keeping that it still runs).
                kept = path(r.keptAs);
                paired = kept + ".pair";
                safewrite_fileCallHook = [](const char* call) {
                    if (strcmp(call, "keep") != 0) return;
                    for (const std::string& name : {kept, paired}) {
                        EXPECT_EQ(readTextFile(name).rfind("ostravel-reserved-name-", 0), 0u) << name;
                        const int fd = open(name.c_str(), O_RDONLY);
                        EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0) << name << " is not locked";
                        close(fd);
                    }
                };
                safewrite_failCallHook = [](const char* call) {
                    return refuseLinks ? refuseHardLinks(call) : 0;
                };
                keep();
                safewrite_fileCallHook = nullptr;
                safewrite_failCallHook = nullptr;
                std::map<std::string, std::string> found;
                for (const auto& [name, entry] : folderSnapshot(dir()))
                    found[name] = entry.contents;
                ASSERT_EQ(found, expected);
                ASSERT_EQ(rename(path(r.keptAs).c_str(), left.c_str()), 0);
            }
            EXPECT_GT(at, 4) << "killed at too few calls";
        }
}

// A reservation a killed keeping left is removed only where it is told from a file of the user's: not
// where the file system has no locks (a running keeping's could not be told), nor where it keeps neither a
// birth time nor a generation of its files (an info line says so each time); nor one with another name,
// nor one whose lock is held (a keeping still running).
TEST_F(SafeWriteTest, AReservationLeftIsRemovedOnlyWhereItIsToldFromTheUsers) {
    useMemoryFolder();
    static const char* refused;
    for (const char* call : {"lock", "identity", "second name", "held", ""}) {
        SCOPED_TRACE(call);
        std::filesystem::remove_all(dir());
        ASSERT_TRUE(std::filesystem::create_directory(dir()));
        ASSERT_EQ(writeFile(path("map.map"), std::string("the map")), 0);
        refused = call;
        // The same file system for the killed save, the killed keeping and the clean-up.
        safewrite_failCallHook = [](const char* at) {
            if (strcmp(at, refused) != 0) return 0;
            return strcmp(at, "lock") == 0 ? ENOLCK : EINVAL;
        };
        ASSERT_FALSE(leaveLeftover(path("map.map"), "the work", true).empty());
        ASSERT_TRUE(killKeepingAtItsMove(path("map.map")));
        const std::string mark = readTextFile(path("map.map-kept-1"));
        ASSERT_EQ(mark.rfind("ostravel-reserved-name-", 0), 0u);
        if (strcmp(call, "second name") == 0) {
            ASSERT_EQ(link(path("map.map-kept-1").c_str(), path("mine").c_str()), 0);
        }
        // Held as a keeping that still runs holds it, where the file system cannot tell that a file is
        // open for writing: only the lock tells.
        const int held = open(path("map.map-kept-1").c_str(), O_RDONLY);
        if (strcmp(call, "held") == 0) {
            ASSERT_EQ(flock(held, LOCK_EX), 0);
            refused = "lease";
        }
        LogCapture log(LOG_INFO);
        log.attach();
        safewrite_removeReservations(path("map.map").c_str(), [](const char*) { return true; });
        safewrite_failCallHook = nullptr;
        close(held);
        if (call[0]) {
            EXPECT_EQ(readTextFile(path("map.map-kept-1")), mark);
            if (strcmp(call, "second name") != 0 && strcmp(call, "held") != 0) {
                EXPECT_TRUE(log.has(LOG_INFO, "Left " + path("map.map-kept-1") +
                                                  " as it is: this file system cannot tell it from a file of "
                                                  "yours."))
                    << testing::PrintToString(log.lines());
            }
        } else {
            EXPECT_NE(access(path("map.map-kept-1").c_str(), F_OK), 0);
            EXPECT_TRUE(log.has(LOG_INFO, "Removed " + path("map.map-kept-1") +
                                              ", a name reserved for an unfinished save's copy by an open or "
                                              "save that did not finish."))
                << testing::PrintToString(log.lines());
        }
    }
}

// A folder looked through and found clean is not looked through again until a name in it changes (a folder
// of thousands of kept copies would cost a look at each at every open): a reservation a keeping killed
// later leaves is removed at the next sweep, and so is one that a running keeping held at the last sweep
// and has let go of since, though the folder's times stayed; a folder whose last change lies less than 3
// seconds back is looked through every time, as its times could not tell a change in the same clock step
// (two seconds on FAT). The user's files under such names stay as they are throughout.
TEST_F(SafeWriteTest, AFolderIsLookedThroughAgainOnlyWhereSomethingCanHaveBeenLeftSince) {
    useMemoryFolder();
    static int listings;
    static time_t now;
    const auto sweep = [&] {
        listings = 0;
        safewrite_fileCallHook = [](const char* call) {
            if (strcmp(call, "list folder") == 0) ++listings;
        };
        safewrite_clockHook = [] { return now; };
        safewrite_removeReservations(path("map.map").c_str(),
                                     [](const char* name) { return strstr(name, "-kept-") != nullptr; });
        safewrite_fileCallHook = nullptr;
        return listings;
    };
    // The clock `ahead` seconds past the folder's last change.
    const auto clockPastChange = [&](int ahead) {
        struct stat folder;
        ASSERT_EQ(stat(dir().c_str(), &folder), 0);
        now = std::max(folder.st_mtim.tv_sec, folder.st_ctim.tv_sec) + ahead;
    };
    const auto killKeeping = [&] {
        ASSERT_FALSE(leaveLeftover(path("map.map"), "the work", true).empty());
        ASSERT_TRUE(killKeepingAtItsMove(path("map.map")));
    };
    const auto reserved = [&](const char* name) {
        return readTextFile(path(name)).rfind("ostravel-reserved-name-", 0) == 0;
    };
    ASSERT_EQ(writeFile(path("map.map"), std::string("the map")), 0);
    // A kept copy, and a file of the user's of a reservation's size: neither is one, nor can become one.
    const std::string users(44, 'u');
    ASSERT_EQ(writeFile(path("map.map-kept-1"), std::string("kept work")), 0);
    ASSERT_EQ(writeFile(path("map.map-kept-7"), users), 0);

    clockPastChange(2);
    EXPECT_EQ(sweep(), 1);
    EXPECT_EQ(sweep(), 1) << "a folder changed 2 seconds ago was taken as looked through";
    clockPastChange(3);
    EXPECT_EQ(sweep(), 1);
    EXPECT_EQ(sweep(), 0) << "an unchanged folder was looked through again";

    // The folder's modification time set back after the keeping, as any program may: its change time
    // still tells.
    struct stat swept;
    ASSERT_EQ(stat(dir().c_str(), &swept), 0);
    killKeeping();
    ASSERT_TRUE(reserved("map.map-kept-2"));
    const struct timespec times[2] = {swept.st_atim, swept.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, dir().c_str(), times, 0), 0);
    clockPastChange(3);
    EXPECT_EQ(sweep(), 1);
    EXPECT_NE(access(path("map.map-kept-2").c_str(), F_OK), 0) << "the reservation left was not removed";

    // One held by a keeping that still runs stays, and is looked for again once let go, though nothing
    // in the folder changed meanwhile.
    killKeeping();
    ASSERT_TRUE(reserved("map.map-kept-2"));
    const int held = open(path("map.map-kept-2").c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    clockPastChange(3);
    EXPECT_EQ(sweep(), 1);
    EXPECT_TRUE(reserved("map.map-kept-2")) << "a held reservation was removed";
    close(held);
    EXPECT_EQ(sweep(), 1) << "a folder with a held reservation was taken as looked through";
    EXPECT_NE(access(path("map.map-kept-2").c_str(), F_OK), 0) << "the reservation let go was not removed";

    EXPECT_EQ(readTextFile(path("map.map-kept-1")), "kept work");
    EXPECT_EQ(readTextFile(path("map.map-kept-7")), users);
    EXPECT_EQ(readTextFile(path("map.map")), "the map");
}

// A save of the user's work removes a whole leftover only when it holds exactly the bytes just saved, and
// no date decides: one older than the file (the file touched, or put back dated ahead since the kill),
// one of the same length, stays; the settings' kind of save keeps removing the older one.
TEST_F(SafeWriteTest, ASaveOfTheUsersWorkRemovesOnlyALeftoverOfTheBytesItWrote) {
    const std::string saved = "saved: " + std::string(5000, 's');
    ASSERT_EQ(writeFile(path("map.map"), std::string("old")), 0);
    const std::string work = leaveLeftover(path("map.map"), "saved: " + std::string(5000, 'w'), false);
    const std::string same = leaveLeftover(path("map.map"), saved, true);
    // The saved bytes and more after them: work the save does not hold, though it starts the same.
    const std::string longer = leaveLeftover(path("map.map"), saved + "w", false);
    ASSERT_FALSE(work.empty());
    ASSERT_FALSE(same.empty());
    ASSERT_FALSE(longer.empty());
    setTime(work, kMapTime - 100);
    setTime(same, kMapTime + 100);
    const time_t now = time(nullptr);
    setTime(path("map.map"), now + 86400); // put back from an archive dated a day ahead
    ASSERT_EQ(safewrite_replaceWork(path("map.map").c_str(), saved.data(), saved.size(), 0600, nullptr), 0);
    EXPECT_EQ(readTextFile(path("map.map")), saved);
    EXPECT_EQ(readTextFile(work), "saved: " + std::string(5000, 'w')) << "the work is removed";
    EXPECT_NE(access(same.c_str(), F_OK), 0) << "the copy of the saved bytes is left";
    EXPECT_EQ(readTextFile(longer), saved + "w") << "a copy holding more than the saved bytes is removed";
    ASSERT_EQ(safewrite_replaceWork(path("map.map").c_str(), "again", 5, 0600, nullptr), 0);
    EXPECT_EQ(access(work.c_str(), F_OK), 0) << "the second save removes the work";
    EXPECT_EQ(save("map.map", "remade"), 0);
    EXPECT_NE(access(work.c_str(), F_OK), 0) << "a remade file's older leftover is left";
}

// A save killed between the link that gives its file the checked name and the removal of its part-way
// name (where the system has no rename that refuses to replace) leaves one whole file under both names:
// keeping takes it for one whole leftover, moves it under a name of its own and takes the part-way name
// away; a leftover a user gave a second name of their own is left as it is, both names. On such a system,
// and where there are no hard links either, keeping never moves a leftover over an existing file.
TEST_F(SafeWriteTest, TheTwoNamesOfOneKilledSaveAreOneLeftover) {
    useMemoryFolder();
    ASSERT_EQ(writeFile(path("map.map"), std::string("old")), 0);
    const std::string left = leaveLeftover(path("map.map"), "the whole new map", false);
    ASSERT_FALSE(left.empty());
    const size_t mark = left.find(".ostravel-save-");
    ASSERT_NE(mark, std::string::npos);
    const std::string part = left.substr(0, mark) + ".ostravel-part-" + left.substr(mark + 15);
    ASSERT_EQ(link(left.c_str(), part.c_str()), 0);
    const std::string users = leaveLeftover(path("map.map"), "the user's linked one", false);
    ASSERT_FALSE(users.empty());
    ASSERT_EQ(link(users.c_str(), path("mine.map").c_str()), 0);
    const std::vector<SafeWriteKept> moved =
        safewrite_keepLeftovers(path("map.map").c_str(), nullptr, keptName);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].leftover, left);
    EXPECT_TRUE(moved[0].moved);
    EXPECT_EQ(readTextFile(path("map.map-kept-1")), "the whole new map");
    EXPECT_EQ(statOf("map.map-kept-1").st_nlink, 1u);
    EXPECT_EQ(names(), (std::vector<std::string>{"map.map", "map.map-kept-1", users.substr(dir().size() + 1),
                                                 "mine.map"}));
    EXPECT_EQ(statOf("mine.map").st_nlink, 2u);

    // Kept again where the no-replace rename is refused: the first kept name holds a file already.
    const std::string again = leaveLeftover(path("map.map"), "work of a later killed save", false);
    ASSERT_FALSE(again.empty());
    safewrite_failCallHook = [](const char* call) { return strcmp(call, "keep") == 0 ? EINVAL : 0; };
    const std::vector<SafeWriteKept> linked =
        safewrite_keepLeftovers(path("map.map").c_str(), nullptr, keptName);
    safewrite_failCallHook = nullptr;
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_EQ(linked[0].leftover, again);
    EXPECT_TRUE(linked[0].moved);
    EXPECT_EQ(linked[0].keptAs, path("map.map-kept-2"));
    EXPECT_NE(access(again.c_str(), F_OK), 0) << "the leftover's own name is left";
    EXPECT_EQ(readTextFile(path("map.map-kept-2")), "work of a later killed save");
    EXPECT_EQ(statOf("map.map-kept-2").st_nlink, 1u);
    EXPECT_EQ(readTextFile(path("map.map-kept-1")), "the whole new map");
    EXPECT_EQ(statOf("map.map-kept-1").st_nlink, 1u);

    // Kept where the file system has no hard links either: renamed onto the first name seen free, never
    // over the two kept before it.
    const std::string third = leaveLeftover(path("map.map"), "work of a third killed save", false);
    ASSERT_FALSE(third.empty());
    safewrite_failCallHook = refuseHardLinks;
    const std::vector<SafeWriteKept> renamed =
        safewrite_keepLeftovers(path("map.map").c_str(), nullptr, keptName);
    safewrite_failCallHook = nullptr;
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_TRUE(renamed[0].moved);
    EXPECT_EQ(renamed[0].keptAs, path("map.map-kept-3"));
    EXPECT_EQ(readTextFile(path("map.map-kept-3")), "work of a third killed save");
    EXPECT_EQ(readTextFile(path("map.map-kept-2")), "work of a later killed save");
    EXPECT_EQ(readTextFile(path("map.map-kept-1")), "the whole new map");
    EXPECT_NE(access(third.c_str(), F_OK), 0) << "the leftover's own name is left";
}

// A file the user makes under the name of a leftover just removed may get that leftover's very inode
// number (ext4 gives a freed number again at once): the check holds for the program's own file only, so
// the user's is no leftover, and no keeping or save removes or moves it. Tried until the number is given
// again, on the test's folder (not the memory file system, which never reuses one).
TEST_F(SafeWriteTest, AFileMadeUnderARemovedLeftoversNameIsTheUsers) {
    ASSERT_EQ(writeFile(path("map.map"), std::string("old")), 0);
    bool reused = false;
    for (int tries = 0; tries < 20 && !reused; ++tries) {
        // A save killed while writing the named way: a part-way leftover, which keeping would remove.
        saveKilledAt("map.map", "flush");
        std::string part;
        for (const std::string& name : names())
            if (name.rfind("map.map.ostravel-part-", 0) == 0) part = name;
        ASSERT_FALSE(part.empty()) << testing::PrintToString(names());
        const ino_t inode = statOf(part).st_ino;
        ASSERT_EQ(unlink(path(part).c_str()), 0);
        ASSERT_EQ(writeFile(path(part), std::string("the user's")), 0);
        reused = statOf(part).st_ino == inode;
        EXPECT_TRUE(safewrite_keepLeftovers(path("map.map").c_str(), nullptr, keptName).empty());
        EXPECT_EQ(save("map.map", "new"), 0);
        EXPECT_EQ(readTextFile(path(part)), "the user's") << "a file of the user's is taken for a leftover";
        ASSERT_EQ(unlink(path(part).c_str()), 0);
    }
    if (!reused) GTEST_SKIP() << "the test folder's file system gave no inode number again";
}

// A temporary file taken away before its rename (removed, or another file put under its name): the save
// writes a new one and succeeds, and renames nothing it did not make over the file.
TEST_F(SafeWriteTest, ASaveWhoseTemporaryFileIsTakenAwayWritesANewOne) {
    static int calls;
    static std::string impostor, putAs; // the other file, and the name it was put under

    const struct {
        const char* what;
        void (*hook)(const char*);
    } cases[] = {
        {"removed",
         [](const char* temporary) {
             if (calls++ == 0) unlink(temporary);
         }},
        {"another file put in its place",
         [](const char* temporary) {
             if (calls++ == 0 && rename(impostor.c_str(), temporary) == 0) putAs = temporary;
         }},
    };
    // The map saved, and the other file kept under the name it has (its own, or the one it was put under);
    // nothing else. The folder is emptied for the next case.
    const auto expectSavedBesideTheOtherFile = [&] {
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(readTextFile(path("map.map")), "new");
        std::vector<std::string> expected = {"map.map", putAs.substr(putAs.rfind('/') + 1)};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names(), expected);
        EXPECT_EQ(readTextFile(putAs), "not the save's") << putAs;
        ASSERT_EQ(runTool("rm -f " + shellQuote(tempDir()) + "/*").status, 0);
    };
    for (const bool unnamed : {true, false})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (unnamed ? ", unnamed" : ", named"));
            ASSERT_EQ(writeFile(path("map.map"), std::string("old")), 0);
            impostor = putAs = path("impostor");
            ASSERT_EQ(writeFile(impostor, std::string("not the save's")), 0);
            calls = 0;
            safewrite_useUnnamedFiles = unnamed;
            safewrite_beforeRenameHook = c.hook;
            SafeWriteFailure failure;
            EXPECT_EQ(save("map.map", "new", &failure), 0) << (failure.step ? failure.step : "");
            safewrite_beforeRenameHook = nullptr;
            expectSavedBesideTheOtherFile();
        }
    // The named way, while it is written: removed, or another file put under its name (which keeps it).
    static std::string folder;
    folder = tempDir();
    const struct {
        const char* what;
        void (*hook)(const char*);
    } whileWritten[] = {
        {"removed while written",
         [](const char* call) {
             if (strcmp(call, "name") == 0 && calls++ == 0)
                 runTool("rm " + shellQuote(folder) + "/map.map.ostravel-part-*");
         }},
        {"another file put in its place while written",
         [](const char* call) {
             if (strcmp(call, "name") != 0 || calls++ != 0) return;
             DIR* listing = opendir(folder.c_str());
             while (const dirent* entry = readdir(listing))
                 if (strncmp(entry->d_name, "map.map.ostravel-part-", 22) == 0)
                     putAs = folder + "/" + entry->d_name;
             closedir(listing);
             rename(impostor.c_str(), putAs.c_str());
         }},
        // The checked name differs from the part-way one in its mark alone.
        {"another file put under the name it was to be given",
         [](const char* call) {
             if (strcmp(call, "name") != 0 || calls++ != 0) return;
             DIR* listing = opendir(folder.c_str());
             while (const dirent* entry = readdir(listing))
                 if (strncmp(entry->d_name, "map.map.ostravel-part-", 22) == 0)
                     putAs = folder + "/map.map.ostravel-save-" + (entry->d_name + 22);
             closedir(listing);
             rename(impostor.c_str(), putAs.c_str());
         }},
    };
    for (const auto& c : whileWritten) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(writeFile(path("map.map"), std::string("old")), 0);
        impostor = putAs = path("impostor");
        ASSERT_EQ(writeFile(impostor, std::string("not the save's")), 0);
        calls = 0;
        safewrite_useUnnamedFiles = false;
        safewrite_fileCallHook = c.hook;
        SafeWriteFailure failure;
        EXPECT_EQ(save("map.map", "new", &failure), 0) << (failure.step ? failure.step : "");
        safewrite_fileCallHook = nullptr;
        expectSavedBesideTheOtherFile();
    }
}

// A save still running holds a lock on its temporary file from before the file has its name: no other
// save's clean-up, nor the open's question, takes it for a leftover, also once it is older than the file.
TEST_F(SafeWriteTest, ARunningSavesTemporaryFileIsNoLeftover) {
    static std::vector<std::string> listed;
    static std::string seen;
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        ASSERT_EQ(writeFile(path("map.map"), std::string("old")), 0);
        setTime(path("map.map"), kMapTime);
        listed = {"not asked"};
        seen.clear();
        safewrite_useUnnamedFiles = unnamed;
        safewrite_beforeRenameHook = [](const char* temporary) {
            seen = temporary;
            setTime(temporary, kMapTime - 100);
            const std::string target = seen.substr(0, seen.find(".ostravel-save-"));
            listed = safewrite_leftovers(target.c_str(), false);
        };
        EXPECT_EQ(save("map.map", "new"), 0);
        safewrite_beforeRenameHook = nullptr;
        EXPECT_FALSE(seen.empty());
        EXPECT_TRUE(listed.empty()) << testing::PrintToString(listed);
        EXPECT_EQ(readTextFile(path("map.map")), "new");
    }
}

// A save that fails leaves the folder as it was, the temporary file made either way: one into a folder
// that is not there fails at "open", one past the file-size limit (in a child, where the limit is set)
// at "write".
TEST_F(SafeWriteTest, AFailedSaveLeavesTheFolderAsItWas) {
    ASSERT_EQ(writeFile(path("map.map"), std::string("old")), 0);
    const std::map<std::string, FolderEntry> before = folderSnapshot(tempDir());
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        safewrite_useUnnamedFiles = unnamed;
        SafeWriteFailure failure;
        EXPECT_EQ(save("no/such/folder/x.map", "new", &failure), -1);
        EXPECT_STREQ(failure.step, "open");
        EXPECT_EQ(failure.error, ENOENT);
        fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const struct rlimit limit = {4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
            SafeWriteFailure inChild;
            const int result = save("map.map", std::string(10000, 'x'), &inChild);
            _exit(result == -1 && strcmp(inChild.step, "write") == 0 && inChild.error == EFBIG ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "not a failed write";
        EXPECT_TRUE(folderSnapshot(tempDir()) == before) << testing::PrintToString(names());
    }
}

// Where the file system allows, the temporary file is written before it has a name: the folder sees no
// write to a name of it, and the only name made is the checked one, just before the rename. The named way
// (elsewhere) creates a name no clean-up takes while it is not empty, writes under a name of its own and
// gives the checked name once the contents are whole. Seen with inotify.
TEST_F(SafeWriteTest, TheTemporaryFileIsWrittenWithoutANameWhereTheSystemAllows) {
    const int probe = open(tempDir().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe < 0) GTEST_SKIP() << "the test folder's file system has no unnamed files";
    close(probe);
    ASSERT_EQ(writeFile(path("map.map"), std::string("old")), 0);
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, tempDir().c_str(), IN_CREATE | IN_MODIFY), 0);
        safewrite_useUnnamedFiles = unnamed;
        EXPECT_EQ(save("map.map", std::string(50000, 'n')), 0);
        std::vector<std::string> created, written;
        alignas(struct inotify_event) char buffer[65536];
        ssize_t length;
        while ((length = read(watch, buffer, sizeof buffer)) > 0)
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(at);
                const std::string name = event->len ? event->name : "";
                if (event->mask & IN_CREATE) created.push_back(name.substr(0, name.rfind('-')));
                if (event->mask & IN_MODIFY) written.push_back(name.substr(0, name.rfind('-')));
                at += sizeof(struct inotify_event) + event->len;
            }
        close(watch);
        if (unnamed) {
            EXPECT_EQ(created, std::vector<std::string>{"map.map.ostravel-save"});
            // The system reports writes to a file without a name under "#" and its inode number.
            for (const std::string& name : written)
                EXPECT_EQ(name.substr(0, 1), "#") << name;
        } else {
            // Written under the name of a save that stops part-way, the checked name given only once
            // whole.
            EXPECT_EQ(created, std::vector<std::string>{"map.map.ostravel-new"});
            EXPECT_FALSE(written.empty());
            for (const std::string& name : written)
                EXPECT_EQ(name, "map.map.ostravel-part");
        }
        EXPECT_EQ(names(), std::vector<std::string>{"map.map"});
    }
}

// Two programs replacing one file at once, thousands of times (also two saving the user's work where the
// system gives no leases): every replace succeeds, the file is
// whole after (one writer's last contents), and no temporary file is left. On a memory file system where
// there is one, so that the flushes to disk do not make the test long.
TEST_F(SafeWriteTest, TwoProcessesReplacingOneFileNeverFail) {
    std::string folder = tempDir();
    char shared[] = "/dev/shm/ostravel-test-XXXXXX";
    if (mkdtemp(shared)) folder = shared;
    const std::string file = folder + "/shared.map";
    constexpr int kRounds = 1500;
    const auto contents = [](int writer, int round) {
        std::vector<uint8_t> bytes =
            pseudoRandomBytes(6000 + 1000 * writer, uint32_t(writer * 100000 + round));
        memcpy(bytes.data(), &round, sizeof round);
        return bytes;
    };
    // Also the user's work where the file system cannot tell whether a file is open for writing (no
    // leases, as NFS): each save's clean-up then has only the other's locks to go by.
    for (const bool leases : {true, false})
        for (const bool unnamed : {true, false}) {
            SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + (leases ? "" : ", no leases"));
            ASSERT_EQ(writeFile(file, std::string("first")), 0);
            fflush(nullptr);
            pid_t writers[2];
            for (int w = 0; w < 2; ++w) {
                writers[w] = fork();
                ASSERT_GE(writers[w], 0);
                if (writers[w] == 0) {
                    safewrite_useUnnamedFiles = unnamed;
                    if (!leases)
                        safewrite_failCallHook = [](const char* call) {
                            return strcmp(call, "lease") == 0 ? EINVAL : 0;
                        };
                    const auto replace = leases ? safewrite_replaceFile : safewrite_replaceWork;
                    int failures = 0;
                    for (int round = 0; round < kRounds; ++round) {
                        const std::vector<uint8_t> bytes = contents(w, round);
                        SafeWriteFailure failure;
                        if (replace(file.c_str(), bytes.data(), bytes.size(), 0600, &failure,
                                    SafeWriteLinks::follow) != 0) {
                            if (failures++ == 0)
                                fprintf(stderr, "%s: %s\n", failure.step, strerror(failure.error));
                        }
                    }
                    _exit(std::min(failures, 100));
                }
            }
            for (const pid_t writer : writers) {
                int status = 0;
                ASSERT_EQ(waitpid(writer, &status, 0), writer);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    << "failed replaces: " << WEXITSTATUS(status);
            }
            const std::vector<uint8_t> last = readFile(file);
            EXPECT_TRUE(last == contents(0, kRounds - 1) || last == contents(1, kRounds - 1))
                << "the file is not one writer's last whole contents (" << last.size() << " bytes)";
            EXPECT_EQ(runTool("ls -A " + shellQuote(folder)).output, "shared.map\n");
        }
    if (folder != tempDir()) std::filesystem::remove_all(folder);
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

// A file a program keeps of its own accord is saved with SafeWriteLinks::replace: a symbolic link under its
// name, wherever it leads (a file of another folder, one beside it, nothing, a FIFO, a folder, a file
// that may not be written), is replaced by a new regular file of the new file's mode, and what it led to
// is left as it was; the log says so. A regular file under the name is replaced as always, keeping its
// mode. Both kinds of replace, the unnamed way and the named one.
TEST_F(SafeWriteTest, WhereAskedALinkIsReplacedAndNothingIsWrittenThroughIt) {
    LogCapture log(LOG_WARNING);
    const std::string elsewhere = tempDir() + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    useMemoryFolder();
    ASSERT_FALSE(dir().empty());
    ASSERT_EQ(writeFile(elsewhere + "/profile", std::string("export A=1\n")), 0);
    ASSERT_EQ(writeFile(path("beside"), std::string("beside's own")), 0);
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(path("folder").c_str(), 0700), 0);
    ASSERT_EQ(writeFile(path("locked"), std::string("locked's own")), 0);
    ASSERT_EQ(chmod(path("locked").c_str(), 0444), 0);
    const std::vector<std::pair<const char*, std::string>> links = {
        {"out", elsewhere + "/profile"},
        {"near", "beside"},
        {"nowhere", "gone"},
        {"fifo", "pipe"},
        {"dir", "folder"},
        {"readonly", "locked"},
    };
    for (const auto& [name, target] : links)
        ASSERT_EQ(symlink(target.c_str(), path(name).c_str()), 0);
    ASSERT_EQ(writeFile(path("plain"), std::string("old")), 0);
    ASSERT_EQ(chmod(path("plain").c_str(), 0640), 0);
    int round = 0;
    for (const bool work : {false, true})
        for (const bool unnamed : {true, false}) {
            SCOPED_TRACE(std::string(work ? "work" : "remade") + (unnamed ? ", unnamed" : ", named"));
            safewrite_useUnnamedFiles = unnamed;
            const auto replace = work ? safewrite_replaceWork : safewrite_replaceFile;
            const std::string text = "new contents " + std::to_string(round++);
            for (const auto& [name, target] : links) {
                SCOPED_TRACE(name);
                if (round > 1) {
                    // The link of the round before is a file now: make it a link again.
                    ASSERT_EQ(unlink(path(name).c_str()), 0);
                    ASSERT_EQ(symlink(target.c_str(), path(name).c_str()), 0);
                }
                ASSERT_EQ(replace(path(name).c_str(), text.data(), text.size(), 0604, nullptr,
                                  SafeWriteLinks::replace),
                          0);
                const struct stat status = statOf(name);
                EXPECT_TRUE(S_ISREG(status.st_mode));
                EXPECT_EQ(status.st_mode & 07777, 0604u);
                EXPECT_EQ(readTextFile(path(name)), text);
            }
            EXPECT_EQ(replace(path("plain").c_str(), text.data(), text.size(), 0604, nullptr,
                              SafeWriteLinks::replace),
                      0);
            EXPECT_EQ(statOf("plain").st_mode & 07777, 0640u);
            EXPECT_EQ(readTextFile(path("plain")), text);
            EXPECT_EQ(readTextFile(elsewhere + "/profile"), "export A=1\n");
            EXPECT_EQ(readTextFile(path("beside")), "beside's own");
            EXPECT_EQ(readTextFile(path("locked")), "locked's own");
            EXPECT_TRUE(S_ISFIFO(statOf("pipe").st_mode));
            EXPECT_TRUE(S_ISDIR(statOf("folder").st_mode));
            EXPECT_EQ(names(), (std::vector<std::string>{"beside", "dir", "fifo", "folder", "locked", "near",
                                                         "nowhere", "out", "pipe", "plain", "readonly"}));
        }
    EXPECT_EQ(runTool("ls -A " + shellQuote(elsewhere)).output, "profile\n");
    EXPECT_EQ(runTool("ls -A " + shellQuote(path("folder"))).output, "");
    EXPECT_TRUE(log.contains(path("out") + " was a symbolic link: it is replaced by the file saved"));
}

// A file the program names for itself and keeps open is opened without following a symbolic link: where
// one is under the name (to a user's file out of the folder or in it, dangling, or to another link), or a
// file with another hard link, a new file of the program's own, of the new file's mode, takes the name,
// whatever was asked (appending or emptying), and the caller is told; the user's file and the file's
// other name keep their bytes, and no file is left beside the name. The program's own file of one name is
// appended to or emptied as asked, and read through the descriptor where asked; a folder under the name
// is refused.
TEST_F(SafeWriteTest, AnOwnFileIsOpenedInTheTargetsPlaceNeverThroughALink) {
    const auto contents = [](int fd) {
        std::string text(64, '\0');
        const ssize_t got = pread(fd, text.data(), text.size(), 0);
        text.resize(got > 0 ? size_t(got) : 0);
        return text;
    };
    int row = 0;
    for (const int flags : {O_RDWR | O_APPEND, O_RDWR | O_TRUNC}) {
        const bool append = flags & O_APPEND;
        for (int kind = 0; kind <= int(std::size(userlinks::kRows)); ++kind) {
            const bool hardLink = kind == int(std::size(userlinks::kRows));
            SCOPED_TRACE(std::string(hardLink ? "another hard link" : userlinks::kRows[kind].what) +
                         (append ? ", appending" : ", emptying"));
            const std::string here = tempDir() + "/here" + std::to_string(row);
            const std::string outside = tempDir() + "/outside" + std::to_string(row++);
            userlinks::Planted planted;
            if (hardLink) {
                ASSERT_EQ(mkdir(here.c_str(), 0700), 0);
                ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
                ASSERT_EQ(writeFile(here + "/own.cache", std::string("old")), 0);
                ASSERT_EQ(link((here + "/own.cache").c_str(), (outside + "/user-file").c_str()), 0);
                planted = {here, outside, "own.cache", userlinks::snapshot(here), {}};
                planted.hereBefore.erase("own.cache");
            } else {
                planted = userlinks::plant(here, outside, "own.cache", userlinks::kRows[kind].kind, "user's");
            }
            bool replaced = false;
            const int fd = safewrite_openOwnFile((here + "/own.cache").c_str(), flags, 0640, &replaced);
            ASSERT_GE(fd, 0) << strerror(errno);
            EXPECT_TRUE(replaced);
            EXPECT_EQ(contents(fd), "");
            ASSERT_EQ(write(fd, "new", 3), 3);
            EXPECT_EQ(contents(fd), "new");
            close(fd);
            if (hardLink) {
                EXPECT_EQ(readTextFile(outside + "/user-file"), "old");
                planted.outsideBefore = userlinks::snapshot(outside);
            }
            userlinks::expectReplaced(planted);
            struct stat status {};
            ASSERT_EQ(lstat((here + "/own.cache").c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0640u);
            EXPECT_EQ(userlinks::snapshot(here).size(), planted.hereBefore.size() + 1)
                << "a file was left beside it";
        }
        SCOPED_TRACE(append ? "the program's own file, appending" : "the program's own file, emptying");
        const std::string own = tempDir() + "/own" + std::to_string(row++);
        ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
        ASSERT_EQ(writeFile(own + "/own.cache", std::string("old")), 0);
        ASSERT_EQ(chmod((own + "/own.cache").c_str(), 0604), 0);
        const ino_t inode = [&] {
            struct stat status {};
            lstat((own + "/own.cache").c_str(), &status);
            return status.st_ino;
        }();
        bool replaced = true;
        const int fd = safewrite_openOwnFile((own + "/own.cache").c_str(), flags, 0640, &replaced);
        ASSERT_GE(fd, 0);
        EXPECT_FALSE(replaced);
        EXPECT_EQ(contents(fd), append ? "old" : "");
        ASSERT_EQ(write(fd, "new", 3), 3);
        close(fd);
        EXPECT_EQ(readTextFile(own + "/own.cache"), append ? "oldnew" : "new");
        struct stat status {};
        ASSERT_EQ(lstat((own + "/own.cache").c_str(), &status), 0);
        EXPECT_EQ(status.st_ino, inode);
        EXPECT_EQ(status.st_mode & 07777, 0604u);
        EXPECT_EQ(userlinks::snapshot(own).size(), 1u);
    }
    const std::string folder = tempDir() + "/folder";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder + "/own.cache").c_str(), 0700), 0);
    bool replaced = true;
    errno = 0;
    EXPECT_EQ(safewrite_openOwnFile((folder + "/own.cache").c_str(), O_WRONLY | O_APPEND, 0640, &replaced),
              -1);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(userlinks::snapshot(folder).size(), 1u);

    // The caller need not ask whether the file was replaced.
    const std::string unasked = tempDir() + "/unasked";
    userlinks::plant(unasked, tempDir() + "/unasked-users", "own.cache", userlinks::Kind::dangling, "");
    const int fd = safewrite_openOwnFile((unasked + "/own.cache").c_str(), O_WRONLY | O_TRUNC, 0640, nullptr);
    EXPECT_GE(fd, 0);
    close(fd);
    struct stat status {};
    EXPECT_EQ(lstat((unasked + "/own.cache").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));

    // A folder in which no file can be made, even by the superuser (immutable, where the file system
    // allows it): the link stays, nothing is made, and the caller is not told of a file put in its place.
    const std::string locked = tempDir() + "/locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0700), 0);
    ASSERT_EQ(symlink("elsewhere", (locked + "/own.cache").c_str()), 0);
    const int lockedFd = open(locked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lockedFd, 0);
    int attributes = 0;
    if (ioctl(lockedFd, FS_IOC_GETFLAGS, &attributes) == 0) {
        const int unlocked = attributes;
        attributes |= FS_IMMUTABLE_FL;
        if (ioctl(lockedFd, FS_IOC_SETFLAGS, &attributes) == 0) {
            replaced = true;
            errno = 0;
            const int made =
                safewrite_openOwnFile((locked + "/own.cache").c_str(), O_WRONLY | O_APPEND, 0640, &replaced);
            const int error = errno;
            attributes = unlocked;
            ASSERT_EQ(ioctl(lockedFd, FS_IOC_SETFLAGS, &attributes), 0);
            EXPECT_EQ(made, -1);
            EXPECT_EQ(error, EPERM);
            EXPECT_FALSE(replaced);
            EXPECT_EQ(userlinks::snapshot(locked).size(), 1u);
            EXPECT_EQ(lstat((locked + "/own.cache").c_str(), &status), 0);
            EXPECT_TRUE(S_ISLNK(status.st_mode));
        }
    }
    close(lockedFd);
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

// Where the file system refuses hard links (with any of the errors such systems give) and has no rename
// that refuses to replace, the finished file is renamed onto its checked name once that is seen free, and
// the save succeeds, both ways of making it; a file found under that name is not renamed over (the save
// writes another). Any other error of the link fails the save and leaves the folder as it was.
TEST_F(SafeWriteTest, WithoutHardLinksTheFinishedFileIsRenamedOntoANameSeenFree) {
    for (const int error : {EPERM, EOPNOTSUPP, ENOSYS, EMLINK})
        for (const bool unnamed : {true, false}) {
            SCOPED_TRACE(std::string(strerror(error)) + (unnamed ? ", unnamed" : ", named"));
            ASSERT_EQ(writeFile(path("map.map"), std::string("old")), 0);
            hardLinkError = error;
            safewrite_failCallHook = refuseHardLinks;
            safewrite_useUnnamedFiles = unnamed;
            SafeWriteFailure failure;
            EXPECT_EQ(save("map.map", "new", &failure), 0) << (failure.step ? failure.step : "");
            EXPECT_EQ(safewrite_replaceWork(path("map.map").c_str(), "work", 4, 0600, &failure), 0);
            EXPECT_EQ(readTextFile(path("map.map")), "work");
            EXPECT_EQ(names(), std::vector<std::string>{"map.map"});
        }
    // A file put under the checked name while the part-way one is written: left as it is.
    static std::string folder, putAs;
    folder = dir();
    safewrite_useUnnamedFiles = false;
    hardLinkError = EPERM;
    safewrite_failCallHook = refuseHardLinks;
    safewrite_fileCallHook = [](const char* call) {
        if (strcmp(call, "name") != 0 || !putAs.empty()) return;
        DIR* listing = opendir(folder.c_str());
        while (const dirent* entry = readdir(listing))
            if (strncmp(entry->d_name, "map.map.ostravel-part-", 22) == 0)
                putAs = folder + "/map.map.ostravel-save-" + (entry->d_name + 22);
        closedir(listing);
        writeFile(putAs, std::string("not the save's"));
    };
    EXPECT_EQ(save("map.map", "saved beside it"), 0);
    safewrite_fileCallHook = nullptr;
    EXPECT_EQ(readTextFile(path("map.map")), "saved beside it");
    ASSERT_FALSE(putAs.empty());
    EXPECT_EQ(readTextFile(putAs), "not the save's");
    ASSERT_EQ(unlink(putAs.c_str()), 0);
    EXPECT_EQ(names(), std::vector<std::string>{"map.map"});
    // Another error of the link is no file system without links.
    const std::map<std::string, FolderEntry> before = folderSnapshot(dir());
    hardLinkError = EIO;
    SafeWriteFailure failure;
    EXPECT_EQ(save("map.map", "not saved", &failure), -1);
    hardLinkError = EPERM;
    EXPECT_STREQ(failure.step, "open"); // the named way: the link of its part-way name
    EXPECT_EQ(failure.error, EIO);
    EXPECT_TRUE(folderSnapshot(dir()) == before) << testing::PrintToString(names());
}

// Two programs saving one file at once where the file system cannot tell whether a file is open for
// writing (no leases, as NFS): the clean-up of the one, run at every step of the other's save, never
// takes the other's files (the empty one it has just made the named way included) and fails neither
// save; the file ends as the save that renamed last wrote it, and nothing is left beside it. The
// clean-up is another save's of either kind, or an open's keeping.
TEST_F(SafeWriteTest, AnotherSavesCleanUpNeverFailsASave) {
    useMemoryFolder();
    static std::string target;
    static const char* cleanAt;
    static int cleanUp; // 0: a save of the user's work, 1: of a remade file, 2: an open's keeping
    static int otherResult;
    target = path("map.map");
    for (const char* at : {"open", "lock", "mark", "mode", "write", "flush", "name", "close", "rename"})
        for (cleanUp = 0; cleanUp < 3; ++cleanUp)
            for (const bool unnamed : {false, true}) {
                SCOPED_TRACE(std::string("at ") + at + ", clean-up " + std::to_string(cleanUp) +
                             (unnamed ? ", unnamed" : ", named"));
                ASSERT_EQ(writeFile(target, std::string("old")), 0);
                cleanAt = at;
                otherResult = -2;
                safewrite_useUnnamedFiles = unnamed;
                safewrite_failCallHook = [](const char* call) {
                    return strcmp(call, "lease") == 0 ? EINVAL : 0;
                };
                safewrite_fileCallHook = [](const char* call) {
                    if (otherResult != -2 || strcmp(call, cleanAt) != 0) return;
                    otherResult = -3; // once, and not within the other's own calls
                    if (cleanUp == 0)
                        otherResult = safewrite_replaceWork(target.c_str(), "other", 5, 0600, nullptr);
                    else if (cleanUp == 1)
                        otherResult = safewrite_replaceFile(target.c_str(), "other", 5, 0600, nullptr);
                    else
                        otherResult =
                            safewrite_keepLeftovers(target.c_str(), nullptr, keptName).empty() ? 0 : 1;
                };
                SafeWriteFailure failure;
                EXPECT_EQ(safewrite_replaceWork(target.c_str(), "mine", 4, 0600, &failure), 0)
                    << (failure.step ? failure.step : "") << ": " << strerror(failure.error);
                safewrite_fileCallHook = nullptr;
                safewrite_failCallHook = nullptr;
                // The unnamed way makes no part-way name.
                EXPECT_EQ(otherResult, unnamed && strcmp(at, "mark") == 0 ? -2 : 0);
                EXPECT_EQ(readTextFile(target), "mine");
                EXPECT_EQ(names(), std::vector<std::string>{"map.map"});
            }
}

// A clean-up that holds the lock of a save's empty new file at the moment that save locks it: the save
// leaves that file and writes in another that it has locked, so that no clean-up after it (where the
// system cannot tell that the file is open for writing) takes what it writes.
TEST_F(SafeWriteTest, ASaveLeavesAFileWhoseLockAnotherHolds) {
    useMemoryFolder();
    LogCapture log(LOG_INFO);
    static std::string folder;
    static int held;
    folder = dir();
    held = -1;
    ASSERT_EQ(writeFile(path("map.map"), std::string("old")), 0);
    safewrite_useUnnamedFiles = false;
    safewrite_failCallHook = [](const char* call) { return strcmp(call, "lease") == 0 ? EINVAL : 0; };
    safewrite_fileCallHook = [](const char* call) {
        if (strcmp(call, "lock") == 0 && held == -1) {
            DIR* listing = opendir(folder.c_str());
            while (const dirent* entry = readdir(listing))
                if (strncmp(entry->d_name, "map.map.ostravel-new-", 21) == 0)
                    held = open((folder + "/" + entry->d_name).c_str(), O_RDONLY);
            closedir(listing);
            EXPECT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
        } else if (strcmp(call, "mark") == 0 && held >= 0) {
            close(held);
            held = -2;
        } else if (strcmp(call, "write") == 0 && held == -2) {
            held = -3;
            safewrite_keepLeftovers((folder + "/map.map").c_str(), nullptr, keptName);
        }
    };
    EXPECT_EQ(safewrite_replaceWork(path("map.map").c_str(), "mine", 4, 0600, nullptr), 0);
    safewrite_fileCallHook = nullptr;
    EXPECT_EQ(held, -3);
    EXPECT_EQ(readTextFile(path("map.map")), "mine");
    EXPECT_EQ(names(), std::vector<std::string>{"map.map"});
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("Removed"), std::string::npos) << line;

    // Where the file system has no locks at all, a save is made all the same.
    safewrite_failCallHook = [](const char* call) {
        return strcmp(call, "lock") == 0 ? ENOLCK : strcmp(call, "lease") == 0 ? EINVAL : 0;
    };
    SafeWriteFailure failure;
    EXPECT_EQ(safewrite_replaceWork(path("map.map").c_str(), "without locks", 13, 0600, &failure), 0)
        << (failure.step ? failure.step : "") << ": " << strerror(failure.error);
    EXPECT_EQ(readTextFile(path("map.map")), "without locks");
    EXPECT_EQ(names(), std::vector<std::string>{"map.map"});
}

// What is compared is what is removed: a leftover that holds the file's very bytes, written to just
// before a clean-up takes it (once it is listed), is seen to hold other contents and kept, by the open's
// keeping (moved to a name of its own) and by a save's clean-up alike.
TEST_F(SafeWriteTest, ALeftoverWrittenToBeforeItIsTakenIsKept) {
    useMemoryFolder();
    static std::string left;
    const std::string map = "the map: " + std::string(20000, 'm');
    for (const bool keeping : {true, false}) {
        SCOPED_TRACE(keeping ? "the open's keeping" : "a save's clean-up");
        ASSERT_EQ(writeFile(path("map.map"), map), 0);
        left = leaveLeftover(path("map.map"), map, true);
        ASSERT_FALSE(left.empty());
        safewrite_fileCallHook = [](const char* call) {
            if (strcmp(call, "clean up") != 0) return;
            const int fd = open(left.c_str(), O_WRONLY);
            if (fd >= 0) {
                EXPECT_EQ(pwrite(fd, "work", 4, 0), 4);
                close(fd);
            }
        };
        if (keeping) {
            const std::vector<SafeWriteKept> moved =
                safewrite_keepLeftovers(path("map.map").c_str(), nullptr, keptName);
            safewrite_fileCallHook = nullptr;
            ASSERT_EQ(moved.size(), 1u);
            EXPECT_EQ(readTextFile(path("map.map-kept-1")), "work" + map.substr(4));
            ASSERT_EQ(unlink(path("map.map-kept-1").c_str()), 0);
        } else {
            EXPECT_EQ(safewrite_replaceWork(path("map.map").c_str(), map.data(), map.size(), 0600, nullptr),
                      0);
            safewrite_fileCallHook = nullptr;
            EXPECT_EQ(readTextFile(left), "work" + map.substr(4)) << "the written leftover is removed";
            ASSERT_EQ(unlink(left.c_str()), 0);
        }
        EXPECT_EQ(names(), std::vector<std::string>{"map.map"});
    }
}

// A program that opens a leftover for writing while it is compared (and is held back by the lease until
// the comparison ends) finds it where it was: a leftover of the file's very bytes is not removed under it.
TEST_F(SafeWriteTest, ALeftoverOpenedForWritingWhileItIsComparedIsNotRemoved) {
    useMemoryFolder();
    static std::string left;
    static int opened;
    const std::string map = "the map: " + std::string(20000, 'm');
    ASSERT_EQ(writeFile(path("map.map"), map), 0);
    left = leaveLeftover(path("map.map"), map, true);
    ASSERT_FALSE(left.empty());
    opened = -1;
    safewrite_fileCallHook = [](const char* call) {
        if (strcmp(call, "read file") != 0) return;
        fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            const int fd = open(left.c_str(), O_WRONLY | O_NONBLOCK);
            _exit(fd < 0 && errno == EWOULDBLOCK ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        opened = WIFEXITED(status) ? WEXITSTATUS(status) : 2;
    };
    EXPECT_TRUE(safewrite_keepLeftovers(path("map.map").c_str(), nullptr, keptName).empty());
    safewrite_fileCallHook = nullptr;
    if (opened == 1) GTEST_SKIP() << "the test folder's file system gives no leases";
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(readTextFile(left), map) << "removed while a program was opening it to write";
}

// Where the file system keeps neither a birth time nor a generation, a part-way leftover's name cannot be
// told from a file the user makes under it just after it is removed (which may get its inode number):
// no open nor save removes a part-way name there, of either kind of save. A whole leftover is still kept
// under a name of its own (moved, nothing lost).
TEST_F(SafeWriteTest, WithoutBirthTimeOrGenerationPartWayNamesAreLeftAlone) {
    useMemoryFolder();
    LogCapture log(LOG_INFO);
    ASSERT_EQ(writeFile(path("map.map"), std::string("old")), 0);
    safewrite_failCallHook = [](const char* call) { return strcmp(call, "identity") == 0 ? ENOTSUP : 0; };
    saveKilledAt("map.map", "flush");
    saveKilledAt("map.map", "flush", true);
    const std::vector<std::string> parts = namesStarting("map.map.ostravel-part-");
    ASSERT_EQ(parts.size(), 2u) << testing::PrintToString(names());
    const std::string whole = leaveLeftover(path("map.map"), "whole work", false);
    ASSERT_FALSE(whole.empty());
    const std::vector<SafeWriteKept> moved =
        safewrite_keepLeftovers(path("map.map").c_str(), nullptr, keptName);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].leftover, whole);
    EXPECT_EQ(save("map.map", "new"), 0);
    EXPECT_EQ(safewrite_replaceWork(path("map.map").c_str(), "work", 4, 0600, nullptr), 0);
    EXPECT_EQ(namesStarting("map.map.ostravel-part-"), parts);
    EXPECT_EQ(readTextFile(path("map.map-kept-1")), "whole work");
    EXPECT_TRUE(log.has(LOG_INFO, "Left " + path(parts[0]) +
                                      " as it is: this file system cannot tell it from a file of yours."))
        << testing::PrintToString(log.lines());
    safewrite_failCallHook = nullptr;
}

TEST_F(SafeWriteTest, NewFileGetsTheGivenMode) {
    EXPECT_EQ(save("new.map", "contents"), 0);
    EXPECT_EQ(statOf("new.map").st_mode & 07777, 0600u);
    EXPECT_EQ(readTextFile(path("new.map")), "contents");
}

} // namespace
