#include "engine/core/safewrite.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testtools.h"

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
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

TEST_F(SafeWriteTest, HardLinksKeepSeeingTheFile) {
    ASSERT_EQ(writeFile(path("map.map"), std::string("old contents, longer than the new")), 0);
    ASSERT_EQ(link(path("map.map").c_str(), path("other.map").c_str()), 0);
    const ino_t inode = statOf("map.map").st_ino;
    EXPECT_EQ(save("map.map", "new"), 0);
    EXPECT_EQ(readTextFile(path("map.map")), "new");
    EXPECT_EQ(readTextFile(path("other.map")), "new") << "the other name sees the saved file";
    EXPECT_EQ(statOf("map.map").st_ino, inode);
    EXPECT_EQ(statOf("map.map").st_nlink, 2u);
    EXPECT_EQ(names(), (std::vector<std::string>{"map.map", "other.map"}));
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
