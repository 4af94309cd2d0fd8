// The common services: distances, switches, keyword lookup, file tests and listings, the DEF module list,
// the concatenating print and the console background.
#include "engine/console/common.h"

#include "engine/console/scriptfile.h"
#include "engine/core/upcalls.h"
#include "engine/platform/baselayer.h"
#include "engine/platform/sdlayer_video.h"
#include "tests/support/files_testutil.h"
#include "tests/support/logcapture.h"

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

class CommonTest : public filestest::SearchDirTest {
protected:
    void SetUp() override {
        filestest::SearchDirTest::SetUp();
        log.attach();
    }
    LogCapture log;
};

struct DistanceCase {
    int32_t x1, y1, z1, x2, y2, z2;
    int32_t expected;
};

TEST_F(CommonTest, DocumentedDistances) {
    EXPECT_EQ(common_approxDist2d(0, 0, 3, 4), 5);
    EXPECT_EQ(common_approxDist2d(3, 4, 0, 0), 5);
    // Along an axis the result is exact.
    const DistanceCase axis[] = {
        {-7, 5, 0, 93, 5, 0, 100}, {12, -40, 0, 12, 60000, 0, 60040}, {0, 0, 0, 0, 0, 0, 0}};
    for (const DistanceCase& c : axis)
        EXPECT_EQ(common_approxDist2d(c.x1, c.y1, c.x2, c.y2), c.expected) << c.x1 << "," << c.y1;
    // z counts one sixteenth: 160 units apart is 10.
    EXPECT_EQ(common_approxDist3d(100, 200, 0, 100, 200, 160), 10);
    EXPECT_EQ(common_approxDist3d(100, 200, 160, 100, 200, 0), 10);
}

TEST_F(CommonTest, DistancesStayCloseToTheEuclideanOne) {
    // A property: the approximation is within a few percent of the true distance everywhere.
    for (int32_t dx = -3000; dx <= 3000; dx += 97)
        for (int32_t dy = -3000; dy <= 3000; dy += 89) {
            const double exact = std::hypot(double(dx), double(dy));
            const double approx2 = common_approxDist2d(500, -200, 500 + dx, -200 + dy);
            EXPECT_NEAR(approx2, exact, exact * 0.05 + 1) << dx << "," << dy;
            const int32_t dz = (dx - dy) * 16;
            const double exact3 = std::sqrt(double(dx) * dx + double(dy) * dy + double(dz / 16) * (dz / 16));
            const double approx3 = common_approxDist3d(0, 0, 0, dx, dy, dz);
            EXPECT_NEAR(approx3, exact3, exact3 * 0.13 + 1) << dx << "," << dy;
        }
}

TEST_F(CommonTest, SwitchesMatchWithoutCase) {
    const char* const args[] = {"-game", "-NoSetup", "map.map"};
    EXPECT_EQ(common_hasSwitch(3, args, "-nosetup"), 1);
    EXPECT_EQ(common_hasSwitch(3, args, "MAP.MAP"), 1);
    EXPECT_EQ(common_hasSwitch(3, args, "-no"), 0);
    EXPECT_EQ(common_hasSwitch(2, args, "map.map"), 0);
    EXPECT_EQ(common_hasSwitch(3, args, nullptr), 0);
}

TEST_F(CommonTest, KeywordLookupFromTheLastRow) {
    writeFile(dir + "/words.txt", "Alpha beta GAMMA delta");
    ScriptFile* script = scriptfile_load("words.txt");
    ASSERT_NE(script, nullptr);
    // Two rows with the same keyword: the later row wins.
    const DefToken table[] = {{"alpha", 1}, {"beta", 2}, {"gamma", 3}, {"ALPHA", 4}};
    EXPECT_EQ(common_lookupToken(script, table, 4), 4);
    EXPECT_EQ(common_lookupToken(script, table, 4), 2);
    EXPECT_EQ(common_lookupToken(script, table, 4), 3);
    EXPECT_EQ(common_lookupToken(script, table, 4), -1); // delta
    EXPECT_EQ(common_lookupToken(script, table, 4), -2); // end
    EXPECT_EQ(common_lookupToken(nullptr, table, 4), -1);
    scriptfile_free(script);
}

TEST_F(CommonTest, FileTests) {
    writeFile(dir + "/present.def", "x");
    EXPECT_EQ(common_checkFileExists("present.def"), 0);
    EXPECT_EQ(common_checkFileExists((dir + "/present.def").c_str()), 0);
    EXPECT_FALSE(log.contains("not found"));
    EXPECT_EQ(common_checkFileExists("absent.def"), 1);
    EXPECT_TRUE(log.has(LOG_ERROR, "File absent.def not found"));
    EXPECT_EQ(pathsearchmode, 0); // restored
    EXPECT_EQ(common_vfsFileExists("present.def", 0), 1);
    EXPECT_EQ(common_vfsFileExists("absent.def", 0), 0);
}

TEST_F(CommonTest, FileListsInTwoParts) {
    std::filesystem::create_directory(dir + "/sub");
    writeFile(dir + "/a.def", "x");
    writeFile(dir + "/b.map", "x");
    FileList list;
    pathsearchmode = 1;
    EXPECT_EQ(common_fileLists(&list, dir.c_str(), "*.def", 0, 0), 0);
    std::vector<std::string> directories, files;
    for (const FileListEntry* e = list.directories; e; e = e->next)
        directories.push_back(e->name);
    for (const FileListEntry* e = list.files; e; e = e->next)
        files.push_back(e->name);
    EXPECT_EQ(list.numDirectories, int32_t(directories.size()));
    EXPECT_NE(std::find(directories.begin(), directories.end(), "sub"), directories.end());
    EXPECT_EQ(files, std::vector<std::string>{"a.def"});
    EXPECT_EQ(list.numFiles, 1);
    // Both flags -1: the record is emptied and nothing listed.
    EXPECT_EQ(common_fileLists(&list, dir.c_str(), "*", -1, -1), 0);
    EXPECT_EQ(list.directories, nullptr);
    EXPECT_EQ(list.files, nullptr);
    EXPECT_EQ(list.numDirectories, 0);
    EXPECT_EQ(list.numFiles, 0);
}

TEST_F(CommonTest, DefModulesAreCopiedAndGrowOneByOne) {
    char name[] = "editor.def";
    common_addDefModule(name);
    name[0] = 'X';
    common_addDefModule("second.def");
    common_addDefModule(nullptr);
    ASSERT_EQ(defModuleList.count, 2);
    EXPECT_EQ(defModuleList.capacity, 2);
    EXPECT_STREQ(defModuleList.names[0], "editor.def");
    EXPECT_STREQ(defModuleList.names[1], "second.def");
    common_freeDefModules();
    EXPECT_EQ(defModuleList.count, 0);
    EXPECT_EQ(defModuleList.capacity, 0);
}

TEST_F(CommonTest, ConcatenatedLineGoesToTheLogOnly) {
    std::vector<std::string> printed;
    consoleCalls.print = nullptr; // the console must not be reached: an empty entry would drop it anyway
    EXPECT_EQ(common_printConcat({"a", -5, "b", 0, nullptr, int64_t(1) << 40}), 1 + 2 + 1 + 1 + 13);
    EXPECT_TRUE(log.has(LOG_INFO, "a-5b01099511627776"));
    EXPECT_EQ(baselayer_logToConsole, 1);
}

TEST_F(CommonTest, CompileInfoLine) {
    log.clear();
    common_printCompileInfo();
    ASSERT_EQ(log.count(LOG_INFO), 1);
    const std::string line = log.entries()[0].second;
    EXPECT_TRUE(std::regex_match(
        line,
        std::regex(
            R"(Built [A-Z][a-z]{2} [ 1-3][0-9] \d{4} \d\d:\d\d:\d\d, (GCC|Clang) \d+\.\d+\.\d+, 64-bit)")))
        << line;
}

int glBackgroundHeight = -1;

TEST_F(CommonTest, ConsoleBackgroundInTheEightBitFrame) {
    struct Case {
        int bytesPerLine, lines, rows;
        int64_t filled; // bytes turned black
    };
    // 8 x rows + 8 lines, at most the frame's height, counted in whole 32-bit words.
    const Case cases[] = {{10, 40, 1, 160}, {5, 3, 0, 12}, {7, 100, 2, 168}, {5, 40, 0, 40}};
    paletteCalls.blackIndex = [] { return 7; };
    for (const Case& c : cases) {
        std::vector<uint8_t> frame(size_t(c.bytesPerLine) * c.lines + 16, 0xEE);
        frameBuffer = frame.data();
        frameBytesPerLine = c.bytesPerLine;
        ydim = c.lines;
        common_clearBackgroundGl(80, c.rows);
        for (size_t i = 0; i < frame.size(); ++i)
            ASSERT_EQ(frame[i], int64_t(i) < c.filled ? 7 : 0xEE)
                << "byte " << i << " of case " << c.bytesPerLine;
    }
    frameBuffer = nullptr;
}

TEST_F(CommonTest, ConsoleBackgroundThroughTheGlLayer) {
    videoCalls.renderMode = [] { return 3; };
    videoCalls.modeTag = [] { return 200; };
    prismCalls.drawConsoleBackground = [](int height) { glBackgroundHeight = height; };
    std::vector<uint8_t> frame(4096, 0xEE);
    frameBuffer = frame.data();
    frameBytesPerLine = 64;
    ydim = 64;
    common_clearBackgroundGl(80, 3);
    EXPECT_EQ(glBackgroundHeight, 32);
    EXPECT_EQ(frame[0], 0xEE);
    // Not in 3D mode: the 8-bit frame is cleared instead.
    videoCalls.modeTag = [] { return 0; };
    glBackgroundHeight = -1;
    common_clearBackgroundGl(80, 3);
    EXPECT_EQ(glBackgroundHeight, -1);
    EXPECT_EQ(frame[0], 0);
    frameBuffer = nullptr;
}

} // namespace
