#include "editor/taglabels.h"

#include "engine/files/vfs.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testtools.h"

#include <string>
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
        {"level.map", "level.maptags"},           {"maps/level", "maps/level.maptags"},
        {"maps.d/level", "maps.d/level.maptags"}, {"maps.d/level.v2.map", "maps.d/level.v2.maptags"},
        {"noextension", "noextension.maptags"},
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
    EXPECT_EQ(tagLabelCount, 4);
    EXPECT_EQ(editor_tagLabelsLoad(path("absent.map").c_str(), 0), -1);
    EXPECT_EQ(tagLabelCount, 0);
}

TEST_F(TagLabelsTest, SavingWritesTagOrderWithCrLfAndNothingWithoutLabels) {
    ASSERT_EQ(writeFile(path("level.maptags"), "old\n"), 0);
    EXPECT_EQ(editor_tagLabelsSave(path("level.map").c_str()), 1);
    EXPECT_EQ(readTextFile(path("level.maptags")), "old\n");
    EXPECT_EQ(editor_tagLabelsSave(path("fresh.map").c_str()), 1);
    EXPECT_NE(access(path("fresh.maptags").c_str(), F_OK), 0);

    editor_tagLabelSet("lift", 300);
    editor_tagLabelSet("door", 2);
    editor_tagLabelSet("Sound", 32767);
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

TEST_F(TagLabelsTest, AFileThatCannotBeCreatedIsReported) {
    editor_tagLabelSet("door", 2);
    const std::string folder = path("folder.maptags");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    EXPECT_EQ(editor_tagLabelsSave(path("folder.map").c_str()), -1);
    EXPECT_TRUE(log.has(LOG_ERROR, "Couldn't open \"" + folder + "\" for writing: Is a directory"));
}

} // namespace
