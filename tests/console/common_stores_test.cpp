// The store readers: library-folder files in both layouts, desktop entries, and the KeyValues reading
// they share (bounded by the end of the text, whatever it holds).
#include "engine/console/common.h"

#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testtools.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<std::string> folders;
// Copies the path into a string, so the checks do not depend on how long the reader keeps its text
// buffer.
void collect(const char* folder) {
    folders.push_back(folder);
}

class CommonStoresTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        log.attach();
        folders.clear();
    }
    // Starts from an empty list on each call, so one table row cannot leak into the next. The
    // write is checked with EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    std::vector<std::string> scanLibraries(const std::string& text) {
        const std::string path = tempDir() + "/libraryfolders.vdf";
        EXPECT_EQ(writeFile(path, text), 0);
        folders.clear();
        common_scanSteamLibraries(path.c_str(), collect);
        return folders;
    }
    std::vector<std::string> desktopEntry(const std::string& text) {
        const std::string path = tempDir() + "/entry.desktop";
        EXPECT_EQ(writeFile(path, text), 0);
        folders.clear();
        common_readDesktopEntryPath(path.c_str(), collect);
        return folders;
    }
    LogCapture log;
};

using Folders = std::vector<std::string>;

struct LibraryCase {
    const char* name;
    const char* text;
    Folders expected;
};

// Folders are expected in the order of their numbers, not of the file. In the newer layout "1" is
// reported before "2" although it is written later; "3" is missing, so the scan stops and "4" is
// not reached. Escapes are undone: a doubled backslash in the file gives a single one in the path.
// Text that stops inside a value still yields what was read, with a trailing backslash kept, but a
// key cut off before its value yields nothing.
const LibraryCase libraryCases[] = {
    {"older layout",
     "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1690000000\"\n\t\"ContentStatsID\"\t\t\"-42\"\n"
     "\t\"1\"\t\t\"/mnt/games/Steam\"\n\t\"2\"\t\t\"D:\\\\Games\\\\Steam\"\n}\n",
     {"/mnt/games/Steam", "D:\\Games\\Steam"}},
    {"newer layout, numbers out of order, a gap ends the scan",
     "\"libraryfolders\"\n{\n\t\"contentstatsid\"\t\"-42\"\n"
     "\t\"2\"\n\t{\n\t\t\"label\"\t\"\"\n\t\t\"path\"\t\t\"/mnt/ssd/SteamLibrary\"\n\t}\n"
     "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"/home/u/.local/share/Steam\"\n"
     "\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\"0\"\n\t\t}\n\t}\n"
     "\t\"4\"\n\t{\n\t\t\"path\"\t\t\"/never\"\n\t}\n}\n",
     {"/home/u/.local/share/Steam", "/mnt/ssd/SteamLibrary"}},
    {"comments and bare words",
     "// written by hand\nLibraryFolders // the list\n{\n 1 /games/one // first\n 2 \"/games/two\"\n}",
     {"/games/one", "/games/two"}},
    {"no LibraryFolders key", "\"Other\" { \"1\" \"/x\" }", {}},
    {"value not a block", "\"LibraryFolders\" \"1\"", {}},
    {"path value is a block", "\"LibraryFolders\" { \"1\" { \"path\" { \"a\" \"b\" } } }", {}},
    {"text ends inside a quoted value", "\"LibraryFolders\" { \"1\" \"/cut/short", {"/cut/short"}},
    {"trailing backslash", "\"LibraryFolders\" { \"1\" \"/ends/with\\", {"/ends/with\\"}},
    {"trailing backslash in a key", "\"LibraryFolders\" { \"1\\", {}},
    {"lone slash at the end", "\"LibraryFolders\" { \"1\" \"/a\" /", {"/a"}},
    {"unclosed block", "\"LibraryFolders\" { \"1\" { \"path\" \"/p\"", {"/p"}},
};

TEST_F(CommonStoresTest, LibraryFolderFiles) {
    for (const LibraryCase& c : libraryCases)
        EXPECT_EQ(scanLibraries(c.text), c.expected) << c.name;
}

TEST_F(CommonStoresTest, MissingOrEmptyLibraryFileCallsNothing) {
    common_scanSteamLibraries((tempDir() + "/none.vdf").c_str(), collect);
    common_scanSteamLibraries(nullptr, collect);
    EXPECT_TRUE(scanLibraries("").empty());
    EXPECT_TRUE(folders.empty());
    // A library file that is absent, unnamed or empty is no error, so nothing may be logged.
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(CommonStoresTest, DesktopEntries) {
    struct Case {
        const char* text;
        Folders expected;
    };
    // The key must start its line, so XPath does not count, and only the first Path line is
    // reported. "Path=" still makes a call, with an empty string, whereas "Path" without the
    // equals sign makes none.
    const Case cases[] = {
        {"[Desktop Entry]\nName=Game\nPath=/opt/game", {"/opt/game"}}, // last line without a line feed
        {"Path=/first\nPath=/second\n", {"/first"}},
        {"XPath=/not\nPath=/yes\nExec=x\n", {"/yes"}},
        {"[Desktop Entry]\nName=Game\n", {}},
        {"Path=", {""}},
        {"Path", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(desktopEntry(c.text), c.expected) << c.text;
}

TEST_F(CommonStoresTest, DesktopEntriesInBothFolders) {
    const std::string base = tempDir();
    const std::string entry = std::string(COMMON_DESKTOP_ENTRY_PREFIX) + "-1207658930_1.desktop";
    std::filesystem::create_directories(base + "/.local/share/applications");
    std::filesystem::create_directories(base + "/Desktop");
    ASSERT_EQ(writeFile(base + "/.local/share/applications/" + entry, "Path=/from/applications\n"), 0);
    ASSERT_EQ(writeFile(base + "/Desktop/" + entry, "Path=/from/desktop\n"), 0);
    common_scanDesktopEntries(base.c_str(), "1207658930", collect);
    // The applications folder is read before Desktop, and both entries are reported even though
    // their file names are equal.
    EXPECT_EQ(folders, (Folders{"/from/applications", "/from/desktop"}));
}

TEST_F(CommonStoresTest, LongHomeIsRefusedWithAMessage) {
    // The home alone is as long as the path buffer, so no room is left for the folder and file
    // name. Each of the two folders is refused with its own message, hence the count of 2.
    const std::string base(COMMON_DESKTOP_PATH_BUFFER, 'h');
    common_scanDesktopEntries(base.c_str(), "1", collect);
    EXPECT_TRUE(folders.empty());
    EXPECT_EQ(log.count("is too long"), 2);
    // A home longer than 256 bytes that still fits is read.
    const std::string deep = tempDir() + "/" + std::string(200, 'd') + "/" + std::string(100, 'e');
    // The long home is split into two directories because a single name of 300 characters exceeds
    // the 255-byte limit of common file systems. Only Desktop is created, so the absent
    // applications folder must not stop the scan.
    std::filesystem::create_directories(deep + "/Desktop");
    ASSERT_EQ(writeFile(deep + "/Desktop/" + COMMON_DESKTOP_ENTRY_PREFIX + "-7_1.desktop", "Path=/deep"), 0);
    common_scanDesktopEntries(deep.c_str(), "7", collect);
    EXPECT_EQ(folders, Folders{"/deep"});
}

TEST_F(CommonStoresTest, KeyValuesStringsAreReadInPlaceAndAgain) {
    // A writable array, since the reader unescapes and terminates strings inside the text itself.
    // The end pointer stands on the array's closing NUL, one past the last character that may be
    // read as text.
    char text[] = "\"a\\\"b\" bare {x}";
    char* end = text + sizeof text - 1;
    char* cursor = text;
    EXPECT_STREQ(common_vdfReadString(&cursor, end), "a\"b");
    char* again = text;
    // Read a second time, the string is found behind its NUL.
    EXPECT_STREQ(common_vdfReadString(&again, end), "a\"b");
    // The first skip passes the bare word and the space after it, stopping on the brace. The
    // second takes the whole block as one value and lands exactly on the end.
    common_vdfSkipValue(&cursor, end);
    EXPECT_EQ(*cursor, '{');
    common_vdfSkipValue(&cursor, end);
    EXPECT_EQ(cursor, end);
}

} // namespace
