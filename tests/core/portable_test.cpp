/*
 * Exercises the portable_ helpers for paths, tokens, directory listings, letter case, system sizes
 * and the home directory. The path and text helpers edit the caller's buffer in place, so the
 * tests pass writable copies and also check that a refused path is left unchanged. Tests that
 * depend on the current directory share a fixture that puts it back afterwards, and the home
 * directory test restores the environment variable it changes.
 */
#include "engine/core/memory.h"
#include "engine/core/portable.h"
#include "tests/support/fixture.h"

#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class PortableTest : public OstravelTest {};

struct PathCase {
    const char* input;
    int dropFileName;
    const char* expected;
};

// The path clean-up: repeated slashes count as one, "." pieces go, ".." removes the last kept piece and
// never climbs above the start, a leading and a trailing slash stay; with the flag a last piece not
// followed by a slash is dropped as a file name. Examples, and the edges around them.
constexpr PathCase pathCases[] = {
    {"/usr//local/./bin/../lib/", 0, "/usr/local/lib/"},
    {"a/b/../../..", 0, ""},
    {"/a/b/file", 1, "/a/b/"},
    {"dir/", 1, "dir/"},
    {"../x", 0, "x"},
    {"//", 0, "/"},
    {".", 0, ""},
    {"/..", 0, "/"},
    {"", 0, ""},
    {"a//b///c", 0, "a/b/c"},
    {"/a/./b/.", 0, "/a/b"},
    // A relative path with nothing left stays relative: it must not turn into the root.
    {"./", 0, ""},
    {"file", 1, ""},
    {"/file", 1, "/"},
};

// For "a/b/../../.." the first two ".." remove b and a, and the third finds nothing left to
// remove, so the result is empty and the call still returns 0.
TEST_F(PortableTest, CorrectFileNameExamples) {
    for (const PathCase& test : pathCases) {
        char path[PORTABLE_PATH_BYTES];
        snprintf(path, sizeof path, "%s", test.input);
        EXPECT_EQ(portable_correctFileName(path, test.dropFileName), 0) << test.input;
        EXPECT_STREQ(path, test.expected) << test.input << " drop " << test.dropFileName;
    }
}

std::string repeatedPieces(int count) {
    std::string path;
    for (int i = 0; i < count; i++)
        path += "d/";
    return path;
}

// More than 64 kept pieces are refused and leave the path alone; ".." pieces do not count.
TEST_F(PortableTest, CorrectFileNameBoundsThePieceCount) {
    std::string sixtyFour = repeatedPieces(64);
    std::string path = sixtyFour;
    EXPECT_EQ(portable_correctFileName(path.data(), 0), 0);
    EXPECT_EQ(path, sixtyFour);
    std::string tooMany = repeatedPieces(65);
    path = tooMany;
    EXPECT_EQ(portable_correctFileName(path.data(), 0), -1);
    EXPECT_EQ(path, tooMany);
    // The count of kept pieces goes 64, 63, 64, so the limit is not passed although 66 pieces were
    // read.
    path = repeatedPieces(64) + "../" + "x/";
    EXPECT_EQ(portable_correctFileName(path.data(), 0), 0);
    // Compared as C strings because the clean-up shortens the text inside the std::string without
    // changing its size: path still holds 133 characters, while the cleaned text ends after 128.
    EXPECT_STREQ(path.c_str(), (repeatedPieces(63) + "x/").c_str());
}

// The current directory belongs to the whole process, so a test that changes it would affect later
// ones. It is saved after the base set-up and restored before the base teardown.
class CanonicalTest : public PortableTest {
protected:
    void SetUp() override {
        PortableTest::SetUp();
        ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(saved), 0);
        PortableTest::TearDown();
    }
    char saved[4096];
};

TEST_F(CanonicalTest, RelativePathsArePrefixedAndLoseTheFileName) {
    ASSERT_EQ(chdir(tempDir().c_str()), 0);
    char resolved[4096];
    // getcwd reports a path without symbolic links, while tempDir() may contain some. Resolving it
    // first makes the expected prefix match what the process sees as its current directory.
    ASSERT_NE(realpath(".", resolved), nullptr);
    ASSERT_EQ(chdir(resolved), 0);
    std::string base = resolved;
    struct Case {
        const char* input;
        std::string expected;
    } cases[] = {
        {"maps/", base + "/maps/"},
        {"maps/e1.map", base + "/maps/"},
        {"/abs/./x/../y/", "/abs/y/"},
        {"../", base.substr(0, base.rfind('/') + 1)},
    };
    for (const Case& test : cases) {
        char path[PORTABLE_PATH_BYTES];
        snprintf(path, sizeof path, "%s", test.input);
        EXPECT_EQ(portable_canonicalFileName(path), 0) << test.input;
        EXPECT_EQ(std::string(path), test.expected) << test.input;
    }
}

// A result that does not fit the caller's buffer is refused rather than written past its end.
TEST_F(CanonicalTest, ResultThatDoesNotFitIsRefused) {
    ASSERT_EQ(chdir(tempDir().c_str()), 0);
    // The name and its slash, 241 characters, fit the buffer by themselves; the current directory
    // put in front makes the result too long.
    std::string longName(240, 'n');
    char path[PORTABLE_PATH_BYTES];
    snprintf(path, sizeof path, "%s/", longName.c_str());
    EXPECT_EQ(portable_canonicalFileName(path), -1);
    EXPECT_EQ(std::string(path), longName + "/");
    // Here the caller states the size: 8 bytes hold "x/" but not the absolute path it would
    // become.
    char small[8] = "x/";
    EXPECT_EQ(portable_canonicalFileName(small, sizeof small), -1);
    EXPECT_STREQ(small, "x/");
}

// A current directory longer than 255 characters cannot be read into the 256-byte buffer.
TEST_F(CanonicalTest, LongCurrentDirectoryGivesMinusOne) {
    std::string deep = tempDir();
    // Built one level at a time because a single path component is limited to 255 bytes on common
    // file systems and mkdir creates only the last one. Each round adds 51 characters until the
    // path has at least 300.
    while (deep.size() < 300) {
        deep += "/" + std::string(50, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    ASSERT_EQ(chdir(deep.c_str()), 0);
    char path[PORTABLE_PATH_BYTES] = "maps/";
    EXPECT_EQ(portable_canonicalFileName(path), -1);
    EXPECT_STREQ(path, "maps/");
}

TEST_F(PortableTest, SplitToken) {
    char text[] = "//one/two//three";
    char* cursor = nullptr;
    // Without a cursor there is nowhere to keep the position, so the call gives null. It also
    // leaves the text whole, since the next call still finds "one".
    EXPECT_EQ(portable_splitToken(text, "/", nullptr, 1), nullptr);
    // Leading and repeated delimiters are skipped. The first call passes the text, later ones pass
    // null and continue from the cursor, which becomes null after the last token; a further call
    // then gives null.
    EXPECT_STREQ(portable_splitToken(text, "/", &cursor, 1), "one");
    EXPECT_STREQ(portable_splitToken(nullptr, "/", &cursor, 1), "two");
    EXPECT_STREQ(portable_splitToken(nullptr, "/", &cursor, 1), "three");
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(portable_splitToken(nullptr, "/", &cursor, 1), nullptr);

    char kept[] = "a,b";
    // With the last argument 0 no terminator is written, so the token still reads "a,b" as a
    // string. Its end is known only from the cursor: cursor - token is 1.
    char* token = portable_splitToken(kept, ",", &cursor, 0);
    EXPECT_EQ(token, kept);
    EXPECT_EQ(cursor, kept + 1); // at the delimiter, which stays
    EXPECT_EQ(*cursor, ',');
    // Delimiters alone after the last token produce no empty token; the next call gives null and
    // clears the cursor.
    char trailing[] = "a,,";
    EXPECT_STREQ(portable_splitToken(trailing, ",", &cursor, 1), "a");
    EXPECT_EQ(portable_splitToken(nullptr, ",", &cursor, 1), nullptr);
    EXPECT_EQ(cursor, nullptr);
}

TEST_F(PortableTest, DirectoryListing) {
    std::string dir = tempDir();
    int fd = open((dir + "/five.txt").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "12345", 5), 5);
    close(fd);
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
    // The link's target does not exist, so the entry can be listed but not examined with stat.
    ASSERT_EQ(symlink("nowhere", (dir + "/dangling").c_str()), 0);

    DirListing* listing = portable_openDir(dir.c_str());
    ASSERT_NE(listing, nullptr);
    EXPECT_STREQ(listing->path, dir.c_str());
    std::map<std::string, DirEntry> seen;
    // Directory order is unspecified, so entries are collected by name. The copies are used after
    // the listing is closed, and only their mode, size and time are read then.
    while (DirEntry* entry = portable_readDir(listing)) {
        EXPECT_EQ(entry->nameLength, strlen(entry->name));
        seen[entry->name] = *entry;
    }
    // A count of -1 marks the end of the listing, and reading again keeps it there.
    EXPECT_EQ(listing->count, -1);
    EXPECT_EQ(portable_readDir(listing), nullptr);
    EXPECT_EQ(listing->count, -1);
    EXPECT_EQ(portable_closeDir(listing), 0);

    // The count must be checked before the lookups: operator[] inserts a zeroed entry for an
    // absent name, which would satisfy the checks on "dangling".
    ASSERT_EQ(seen.size(), 5u); // ".", "..", five.txt, sub, dangling
    EXPECT_TRUE(S_ISREG(seen["five.txt"].mode));
    EXPECT_EQ(seen["five.txt"].size, 5);
    EXPECT_GT(seen["five.txt"].mtime, 0);
    EXPECT_TRUE(S_ISDIR(seen["sub"].mode));
    EXPECT_TRUE(S_ISDIR(seen["."].mode));
    EXPECT_EQ(seen["dangling"].mode, 0u); // stat fails: returned with zeros
    EXPECT_EQ(seen["dangling"].size, 0);

    EXPECT_EQ(portable_openDir((dir + "/five.txt").c_str()), nullptr);
    EXPECT_EQ(portable_openDir((dir + "/missing").c_str()), nullptr);
}

TEST_F(PortableTest, CaseConversion) {
    char text[] = "Maps/E1L1.Map";
    // The conversion happens in place and returns its argument, so calls can be nested in an
    // expression.
    EXPECT_EQ(portable_toLower(text), text);
    EXPECT_STREQ(text, "maps/e1l1.map");
    EXPECT_STREQ(portable_toUpper(text), "MAPS/E1L1.MAP");
    EXPECT_EQ(portable_toLower(nullptr), nullptr);
    EXPECT_EQ(portable_toUpper(nullptr), nullptr);
}

TEST_F(PortableTest, SystemSizes) {
    int page = portable_pageSize();
    EXPECT_GT(page, 0);
    EXPECT_LE(page, 16384);
    // True only for a power of two once zero is ruled out above: 4096 & 4095 is 0, while 4097 &
    // 4096 is 4096.
    EXPECT_EQ(page & (page - 1), 0);
    EXPECT_EQ(portable_physicalMemory(), uint64_t(sysconf(_SC_PAGESIZE)) * uint64_t(sysconf(_SC_PHYS_PAGES)));
}

TEST_F(PortableTest, HomeDirectory) {
    const char* saved = getenv("HOME");
    // A later setenv may invalidate the pointer from getenv, so the value is copied now.
    // Afterwards saved only tells whether HOME was set at all, which decides between restoring and
    // unsetting it.
    std::string savedHome = saved ? saved : "";
    setenv("HOME", "/home/someone", 1);
    // The returned string belongs to the caller and is released with memory_free.
    char* home = portable_homeDir();
    EXPECT_STREQ(home, "/home/someone");
    memory_free(home);
    // An empty HOME falls back to the password database.
    setenv("HOME", "", 1);
    // The result depends on the machine's account data, so null is accepted, but a string that is
    // returned must not be empty.
    home = portable_homeDir();
    if (home) {
        EXPECT_GT(strlen(home), 0u);
        memory_free(home);
    }
    if (saved)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
}

} // namespace
