#include "editor/services/taglabels.h"

#include "engine/files/vfs.h"
#include "tests/support/bounds_testutil.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testtools.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class TagLabelsTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        pathsearchmode = 1;
        editor_tagLabelsInit();
        log.attach();
    }
    std::string path(const std::string& name) { return tempDir() + "/" + name; }
    LogCapture log{LOG_INFO};
};

// A hidden map's labels saved under the folder's ".maptags" (the name every hidden map of a folder once
// shared) are read where the new name is not there and the file is clearly that map's: it is the one file
// of the folder, named as a dot and no other, that begins as a map. A save then writes the new name and
// leaves the former file as it is.
TEST_F(TagLabelsTest, AHiddenMapReadsItsFormerLabelFileOnlyWhereItIsClearlyItsOwn) {
    const std::string map = std::string("\x07\0\0\0", 4) + "the rest of a map";
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> files; // beside ".maptags" ("4 FORMER")
        const char* opened;
        const char* label; // the label of tag 4 after the load, or null: none read
    } cases[] = {
        {"alone", {{".a", map}}, ".a", "FORMER"},
        {"beside hidden files that are no maps",
         {{".a", map},
          {".bashrc", "alias x=y"},
          {".b.map", map},
          {".v10", std::string("\x0a\0\0\0", 4)},
          {".v4", std::string("\x04\0\0\0", 4)},
          {".high", std::string("\x07\0\0\x01", 4)},
          {".middle", std::string("\x07\0\x01\0", 4)},
          {".low", std::string("\x07\x01\0\0", 4)}},
         ".a",
         "FORMER"},
        {"beside another hidden map", {{".a", map}, {".b", map}}, ".a", nullptr},
        {"a hidden map of an older version",
         {{".a", map}, {".b", std::string("\x05\0\0\0", 4)}},
         ".a",
         nullptr},
        {"the new name there", {{".a", map}, {".a.maptags", "4 NEW\r\n"}}, ".a", "NEW"},
        {"a map with an extension", {{"a.map", map}}, "a.map", nullptr},
        {"a hidden map with an extension", {{".a.map", map}}, ".a.map", nullptr},
        {"the map not there", {{".b", "not a map"}}, ".a", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = path(std::to_string(&c - cases));
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(writeFile(folder + "/.maptags", std::string("4 FORMER\r\n")), 0);
        for (const auto& [name, contents] : c.files)
            ASSERT_EQ(writeFile(folder + "/" + name, contents), 0);
        // A link that leads nowhere and a folder, both hidden, are no maps.
        ASSERT_EQ(symlink("gone", (folder + "/.dangling").c_str()), 0);
        ASSERT_EQ(mkdir((folder + "/.git").c_str(), 0700), 0);
        const std::string opened = folder + "/" + c.opened;
        EXPECT_EQ(editor_tagLabelsLoad(opened.c_str(), 0), c.label ? 0 : -1);
        EXPECT_STREQ(editor_tagLabelOf(4), c.label);
        if (c.label && strcmp(c.label, "FORMER") == 0) {
            EXPECT_TRUE(log.has(LOG_INFO, "Tag labels of " + opened + " read from " + folder +
                                              "/.maptags, their former name; saves write them to " + opened +
                                              ".maptags."))
                << testing::PrintToString(log.lines());
            editor_tagLabelSet("LIFT", 9);
            EXPECT_EQ(editor_tagLabelsSave(opened.c_str()), 0);
            EXPECT_EQ(readTextFile(opened + ".maptags"), "4 FORMER\r\n9 LIFT\r\n");
        }
        EXPECT_EQ(readTextFile(folder + "/.maptags"), "4 FORMER\r\n");
    }
}

TEST_F(TagLabelsTest, SettingMovingAndReplacingLabels) {
    EXPECT_EQ(editor_tagLabelSet("door", 5), 0);
    EXPECT_STREQ(editor_tagLabelOf(5), "DOOR");
    EXPECT_EQ(editor_tagLabelSet("Door", 5), 0);
    EXPECT_EQ(tagLabelCount, 1);
    EXPECT_EQ(editor_tagLabelSet("DOOR", 7), 2);
    EXPECT_EQ(editor_tagLabelOf(5), nullptr);
    EXPECT_STREQ(editor_tagLabelOf(7), "DOOR");
    EXPECT_EQ(editor_tagOfLabel("door"), 7);
}

TEST_F(TagLabelsTest, ReplacingALabelKeepsTheOldOneFindable) {
    EXPECT_EQ(editor_tagLabelSet("door", 5), 0);
    EXPECT_EQ(editor_tagLabelSet("window", 5), 1);
    EXPECT_STREQ(editor_tagLabelOf(5), "WINDOW");
    EXPECT_EQ(editor_tagOfLabel("DOOR"), 5);
    EXPECT_EQ(editor_tagOfLabel("Window"), 5);
    // The old label names no tag's label any more: giving it to another tag takes nothing from tag 5.
    EXPECT_EQ(editor_tagLabelSet("door", 9), 0);
    EXPECT_STREQ(editor_tagLabelOf(5), "WINDOW");
    EXPECT_STREQ(editor_tagLabelOf(9), "DOOR");
}

TEST_F(TagLabelsTest, OnlyTheLabelATagsCurrentOneReplacedStaysFindable) {
    EXPECT_EQ(editor_tagLabelSet("door", 5), 0);
    EXPECT_EQ(editor_tagLabelSet("window", 5), 1);
    EXPECT_EQ(editor_tagLabelSet("gate", 5), 1);
    EXPECT_STREQ(editor_tagLabelOf(5), "GATE");
    EXPECT_EQ(editor_tagOfLabel("window"), 5);
    EXPECT_EQ(editor_tagOfLabel("door"), -1) << "replaced twice: forgotten";
    // Setting the former label again brings it back; the one it replaces is now the former one.
    EXPECT_EQ(editor_tagLabelSet("window", 5), 1);
    EXPECT_EQ(editor_tagOfLabel("gate"), 5);
    EXPECT_EQ(editor_tagOfLabel("window"), 5);
    // A former label that another tag took since is that tag's: replacing tag 5 again keeps it there.
    EXPECT_EQ(editor_tagLabelSet("gate", 9), 0);
    EXPECT_EQ(editor_tagLabelSet("lift", 5), 1);
    EXPECT_EQ(editor_tagOfLabel("gate"), 9);
    EXPECT_EQ(editor_tagLabelSet("fan", 5), 1);
    EXPECT_EQ(editor_tagOfLabel("gate"), 9);
    EXPECT_STREQ(editor_tagLabelOf(9), "GATE");
    // A tag whose label moved away and is then given its former label back keeps that label findable
    // when it is replaced.
    EXPECT_EQ(editor_tagLabelSet("red", 20), 0);
    EXPECT_EQ(editor_tagLabelSet("blue", 20), 1);
    EXPECT_EQ(editor_tagLabelSet("blue", 21), 2);
    EXPECT_EQ(editor_tagLabelOf(20), nullptr);
    EXPECT_EQ(editor_tagLabelSet("red", 20), 0);
    EXPECT_EQ(editor_tagLabelSet("green", 20), 1);
    EXPECT_EQ(editor_tagOfLabel("red"), 20);
    EXPECT_EQ(editor_tagOfLabel("blue"), 21);
}

// A label file that relabels a few tags over and over (OSTRAVEL_TAGLABEL_LINES lines, 200000 unless
// set) leaves each tag its last label and keeps only the label before it findable: the table holds
// what stands, not every label the file ever named.
TEST_F(TagLabelsTest, ALongFileOfRelabellingKeepsOnlyWhatStands) {
    const char* size = getenv("OSTRAVEL_TAGLABEL_LINES");
    const int lines = size ? atoi(size) : 200000;
    constexpr int tags = 100;
    ASSERT_GE(lines, 3 * tags);
    std::string text;
    text.reserve(size_t(lines) * 16);
    for (int i = 0; i < lines; ++i)
        text += std::to_string(i % tags) + " L" + std::to_string(i) + "\n";
    ASSERT_EQ(writeFile(path("busy.maptags"), text), 0);
    EXPECT_EQ(editor_tagLabelsLoad(path("busy.map").c_str(), 0), 0);
    EXPECT_EQ(tagLabelCount, tags);
    int standing = 0, findable = 0;
    for (int i = 0; i < lines; ++i) {
        const std::string label = "L" + std::to_string(i);
        const int tag = i % tags;
        const int found = editor_tagOfLabel(label.c_str());
        if (i >= lines - tags) {
            EXPECT_STREQ(editor_tagLabelOf(int16_t(tag)), label.c_str());
            EXPECT_EQ(found, tag) << label;
            ++standing;
        } else if (i >= lines - 2 * tags) {
            EXPECT_EQ(found, tag) << label << " was replaced once: still findable";
            ++findable;
        } else if (found != -1) {
            ADD_FAILURE() << label << " was replaced twice and still gives tag " << found;
            break;
        }
    }
    EXPECT_EQ(standing, tags);
    EXPECT_EQ(findable, tags);
}

// A label file too large to read whole (a sparse file, so no disk is used) is refused with a message
// and loads no labels; the sizes reach past what 32 bits can count.
TEST_F(TagLabelsTest, ALabelFileTooLargeToReadIsRefusedWithAMessage) {
    const std::vector<uint8_t> head = {'1', ' ', 'O', 'N', 'E', '\n'};
    for (const int64_t length : {int64_t(VFS_WHOLE_FILE_MAX) + 1, int64_t(1) << 31, (int64_t(1) << 32) + 6}) {
        SCOPED_TRACE(length);
        log.clear();
        ASSERT_EQ(boundstest::writeSparseFile(path("huge.maptags"), head, length), 0);
        editor_tagLabelSet("stale", 99);
        EXPECT_EQ(editor_tagLabelsLoad(path("huge.map").c_str(), 0), -1);
        EXPECT_EQ(editor_tagLabelOf(1), nullptr);
        EXPECT_EQ(editor_tagLabelOf(99), nullptr);
        EXPECT_EQ(tagLabelCount, 0);
        EXPECT_TRUE(log.has(LOG_ERROR, "A file of " + std::to_string(length) +
                                           " bytes is too large to read whole (the limit is " +
                                           std::to_string(VFS_WHOLE_FILE_MAX) + " bytes)."));
        EXPECT_TRUE(log.has(LOG_ERROR, "Couldn't read tag labels from \"" + path("huge.maptags") +
                                           "\"; none are loaded."));
    }
}

TEST_F(TagLabelsTest, LabelsAreCutTo39CharactersAndNegativeTagsHaveNone) {
    EXPECT_EQ(editor_tagLabelSet("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrs", 12), 0);
    EXPECT_STREQ(editor_tagLabelOf(12), "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLM");
    EXPECT_EQ(editor_tagLabelSet("neg", -3), -1);
    EXPECT_EQ(editor_tagLabelOf(-3), nullptr);
    EXPECT_EQ(editor_tagOfLabel("absent"), -1);
}

TEST_F(TagLabelsTest, TheLabelFileLiesBesideTheMap) {
    const struct {
        const char* map;
        const char* labels;
    } cases[] = {
        {"level.map", "level.maptags"},
        {"maps/level", "maps/level.maptags"},
        {"maps.d/level", "maps.d/level.maptags"},
        {"maps.d/level.v2.map", "maps.d/level.v2.maptags"},
        {"noextension", "noextension.maptags"},
        // A leading dot starts a hidden name: each hidden map has labels of its own.
        {".a", ".a.maptags"},
        {"maps/.b", "maps/.b.maptags"},
        {"maps.d/.b.map", "maps.d/.b.maptags"},
        {".map", ".map.maptags"},
    };
    for (const auto& c : cases) {
        char name[TAGLABEL_NAME_BUFFER];
        EXPECT_EQ(editor_tagLabelFileName(c.map, name), 0);
        EXPECT_STREQ(name, c.labels);
    }
    char name[TAGLABEL_NAME_BUFFER];
    EXPECT_EQ(editor_tagLabelFileName((std::string(247, 'a') + ".map").c_str(), name), 0);
    EXPECT_EQ(std::string(name), std::string(247, 'a') + ".maptags");
    // Names whose label file does not fit are refused, with a message.
    EXPECT_EQ(editor_tagLabelFileName((std::string(248, 'a') + ".map").c_str(), name), -1);
    EXPECT_EQ(editor_tagLabelFileName((std::string(251, 'a') + ".x").c_str(), name), -1);
    EXPECT_EQ(editor_tagLabelFileName(std::string(255, 'a').c_str(), name), -1);
    EXPECT_EQ(log.count(LOG_ERROR), 3);
    EXPECT_EQ(editor_tagLabelsLoad(std::string(300, 'a').c_str(), 0), -1);
    EXPECT_EQ(editor_tagLabelSet("a", 1), 0);
    EXPECT_EQ(editor_tagLabelsSave(std::string(300, 'a').c_str()), -1);
}

TEST_F(TagLabelsTest, ReadingPassesOverBadLines) {
    ASSERT_EQ(writeFile(path("level.maptags"),
                        "1 ONE\r\n40000 TOOBIG\n17\r\n12 FOO BAR\n\n\r\n-4 NEG\n  3   three  \n"
                        "21\tTAB\tX\n22\vVT\vX\n23\fFF\fX\n"
                        "x 5\n7 " +
                            std::string(45, 'q') + "\r\n"),
              0);
    editor_tagLabelSet("stale", 99);
    EXPECT_EQ(editor_tagLabelsLoad(path("level.map").c_str(), 0), 0);
    EXPECT_EQ(editor_tagLabelOf(99), nullptr);
    EXPECT_STREQ(editor_tagLabelOf(1), "ONE");
    EXPECT_STREQ(editor_tagLabelOf(12), "FOO");
    EXPECT_STREQ(editor_tagLabelOf(3), "THREE");
    EXPECT_EQ(std::string(editor_tagLabelOf(7)), std::string(39, 'Q'));
    EXPECT_EQ(editor_tagLabelOf(17), nullptr);
    // A tab, a vertical tab and a form feed part the tag from the label and end the label.
    EXPECT_STREQ(editor_tagLabelOf(21), "TAB");
    EXPECT_STREQ(editor_tagLabelOf(22), "VT");
    EXPECT_STREQ(editor_tagLabelOf(23), "FF");
    EXPECT_EQ(tagLabelCount, 7);
    EXPECT_EQ(editor_tagLabelsLoad(path("absent.map").c_str(), 0), -1);
    EXPECT_EQ(tagLabelCount, 0);
    // An empty file is read: no labels, no error.
    ASSERT_EQ(writeFile(path("empty.maptags"), ""), 0);
    EXPECT_EQ(editor_tagLabelsLoad(path("empty.map").c_str(), 0), 0);
    EXPECT_EQ(log.count(LOG_ERROR), 0);
}

TEST_F(TagLabelsTest, SavingWritesTagOrderWithCrLfAndNothingWithoutLabels) {
    ASSERT_EQ(writeFile(path("level.maptags"), "old\n"), 0);
    EXPECT_EQ(editor_tagLabelsSave(path("level.map").c_str()), 1);
    EXPECT_EQ(readTextFile(path("level.maptags")), "old\n");
    EXPECT_EQ(editor_tagLabelsSave(path("fresh.map").c_str()), 1);
    EXPECT_NE(access(path("fresh.maptags").c_str(), F_OK), 0);
    // What a save without labels does with the file there: only where the save replaced another map
    // (whose labels the reader takes) does it come to hold none, and only once the map was written; one
    // that holds none is left alone, and none is made where none is.
    EXPECT_FALSE(editor_tagLabelsAny());
    const std::string level = path("level.map");
    ASSERT_EQ(writeFile(path("level.maptags"), "5 DOOR\r\n"), 0);
    EXPECT_EQ(editor_tagLabelsSaveWithMap(level.c_str(), false, true), TAGFILE_LEFT);
    EXPECT_EQ(editor_tagLabelsSaveWithMap(level.c_str(), true, false), TAGFILE_LEFT);
    EXPECT_EQ(readTextFile(path("level.maptags")), "5 DOOR\r\n");
    EXPECT_EQ(editor_tagLabelsSaveWithMap(level.c_str(), true, true), TAGFILE_EMPTIED);
    EXPECT_EQ(readTextFile(path("level.maptags")), "");
    EXPECT_EQ(editor_tagLabelsSaveWithMap(level.c_str(), true, true), TAGFILE_LEFT);
    EXPECT_EQ(editor_tagLabelsSaveWithMap(path("fresh.map").c_str(), true, true), TAGFILE_LEFT);
    EXPECT_NE(access(path("fresh.maptags").c_str(), F_OK), 0);
    // One that may not be written (no write bit: refused even to the superuser) stays, and says why.
    ASSERT_EQ(writeFile(path("locked.maptags"), "5 DOOR\r\n"), 0);
    ASSERT_EQ(chmod(path("locked.maptags").c_str(), 0444), 0);
    EXPECT_EQ(editor_tagLabelsSaveWithMap(path("locked.map").c_str(), true, true), TAGFILE_FAILED);
    EXPECT_EQ(readTextFile(path("locked.maptags")), "5 DOOR\r\n");
    EXPECT_TRUE(log.contains("Couldn't empty the tag labels"));

    editor_tagLabelSet("lift", 300);
    editor_tagLabelSet("door", 2);
    editor_tagLabelSet("Sound", 32767);
    EXPECT_TRUE(editor_tagLabelsAny());
    EXPECT_EQ(editor_tagLabelsSave(path("level.map").c_str()), 0);
    EXPECT_EQ(readTextFile(path("level.maptags")), "2 DOOR\r\n300 LIFT\r\n32767 SOUND\r\n");
    EXPECT_EQ(editor_tagLabelsSave(path("noext").c_str()), 0);
    EXPECT_EQ(readTextFile(path("noext.maptags")), "2 DOOR\r\n300 LIFT\r\n32767 SOUND\r\n");
    struct stat status;
    ASSERT_EQ(stat(path("noext.maptags").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // Read back, the same labels.
    EXPECT_EQ(editor_tagLabelsLoad(path("level.map").c_str(), 0), 0);
    EXPECT_STREQ(editor_tagLabelOf(300), "LIFT");
    EXPECT_EQ(editor_tagOfLabel("sound"), 32767);
}

// A label file whose own name has the full 255 characters a folder entry allows (a map named by 251
// characters in the working folder) is written, not refused for want of room for its temporary name.
TEST_F(TagLabelsTest, ALabelFileOfTheLongestNameIsWritten) {
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(tempDir().c_str()), 0);
    editor_tagLabelSet("door", 2);
    const std::string stem(247, 'b');
    const int result = editor_tagLabelsSave((stem + ".map").c_str());
    const std::string written = readTextFile(stem + ".maptags");
    const std::string listing = runTool("ls -A").output;
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(written, "2 DOOR\r\n");
    EXPECT_EQ(listing, stem + ".maptags\n");
}

TEST_F(TagLabelsTest, AFileThatCannotBeCreatedIsReported) {
    editor_tagLabelSet("door", 2);
    const std::string folder = path("folder.maptags");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    EXPECT_EQ(editor_tagLabelsSave(path("folder.map").c_str()), -1);
    EXPECT_TRUE(log.has(LOG_ERROR, "Couldn't open \"" + folder + "\" for writing: Is a directory"));
}

} // namespace
