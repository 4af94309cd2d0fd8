/*
 * Checks how tile names are read from header-style define files into the global tileNames table,
 * which is indexed by tile number. A test hands text to the fixture's load, which writes it to the
 * temporary directory, opens it by bare name through the virtual file system and returns how many
 * definitions were accepted. The test then looks at tileNames for the result and at the captured
 * log for what was refused or cut. Include files have to be written before load runs, since they
 * are opened while it reads.
 */
#include "editor/services/tilenames.h"

#include "engine/console/scriptfile.h"
#include "engine/files/vfs.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testtools.h"

#include <string>
#include <unistd.h>
#include <vector>

namespace {

class TileNamesTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        // load opens files by bare name, so the directory it writes to has to be on the search
        // path first.
        ASSERT_EQ(vfs_addSearchDir(tempDir().c_str(), 1), 0);
        log.attach();
    }
    // Writes the files and reads the first one; the count of names.
    int load(const std::string& text, const std::string& name = "NAMES.H") {
        EXPECT_EQ(writeFile(tempDir() + "/" + name, text), 0);
        ScriptFile* script = scriptfile_load(name.c_str());
        EXPECT_NE(script, nullptr);
        // EXPECT_NE does not leave the function, so a failed open must return here; -1 matches no
        // count the tests expect.
        if (!script) return -1;
        const int count = editor_loadTileNames(script);
        // The tests read tileNames after this, so the names must outlive the script they came
        // from.
        scriptfile_free(script);
        return count;
    }
    // The include tests look for "Including:" lines, which are logged at info level; a higher
    // threshold would lose them.
    LogCapture log{LOG_INFO};
};

TEST_F(TileNamesTest, DefinitionsMayUseEarlierNames) {
    // SECOND looks up FIRST while tile 10 still bears that name, then takes the tile over: three
    // definitions count, but only tiles 10 and 31 end up named.
    EXPECT_EQ(load("#define FIRST 10\n#define SECOND FIRST\n#define THIRD 0x1F\n"), 3);
    EXPECT_STREQ(tileNames[10], "SECOND"); // the second name replaced the first on tile 10
    EXPECT_STREQ(tileNames[31], "THIRD");
    EXPECT_EQ(log.count(LOG_ERROR) + log.count(LOG_WARNING), 0);
}

TEST_F(TileNamesTest, NamesOf24CharactersAreKeptWholeAnd25AreCut) {
    const std::string name24(24, 'A'), name25 = std::string(24, 'B') + "C";
    EXPECT_EQ(load("#define " + name24 + " 1\n#define " + name25 + " 2\n"), 2);
    EXPECT_EQ(std::string(tileNames[1]), name24);
    EXPECT_EQ(std::string(tileNames[2]), std::string(24, 'B'));
    EXPECT_EQ(log.count(LOG_WARNING), 1);
    EXPECT_TRUE(log.has(LOG_WARNING, "NAMES.H:2: Truncating name '" + name25 + "' to 24 characters"));
}

TEST_F(TileNamesTest, ASecondDefinitionOfATileReplacesTheFirstAndBothCount) {
    // The keyword is accepted without its # and in capitals.
    EXPECT_EQ(load("define ONE 5\nDEFINE TWO 5\n"), 2);
    EXPECT_STREQ(tileNames[5], "TWO");
}

TEST_F(TileNamesTest, BadDefinitionsAreReportedAndSkipped) {
    // Each text holds one fault, so load must return 0. The leading newline before NONUMBER shows
    // that the reported line number follows the text.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"#define HIGH 30464\n", "NAMES.H:1: Constant 30464 for name 'HIGH' out of range"},
        {"#define LOW -1\n", "NAMES.H:1: Constant -1 for name 'LOW' out of range"},
        {"\n#define NONUMBER UNKNOWN\n", "NAMES.H:2: No number given for name 'NONUMBER'"},
        {"#define LAST\n", "NAMES.H:1: No number given for name 'LAST'"},
        {"#define\n", "NAMES.H:1: Malformed define"},
        {"#include\n", "NAMES.H:1: Malformed include"},
        {"#include absent.h\n", "NAMES.H:1: Failed including absent.h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Without this, a message left by an earlier case could satisfy a later one.
        log.clear();
        EXPECT_EQ(load(c.text), 0);
        EXPECT_TRUE(log.has(LOG_ERROR, c.message));
    }
    // 30464 is the first number refused, and it must not spill into the tile just below it.
    EXPECT_STREQ(tileNames[30463], "");
}

TEST_F(TileNamesTest, OtherTokensArePassedOverSilently) {
    EXPECT_EQ(load("// names of the game\nstray words dynamicremap\n#define DOOR 7 // a door\n/* x */\n"), 1);
    EXPECT_STREQ(tileNames[7], "DOOR");
    EXPECT_EQ(log.count(LOG_ERROR) + log.count(LOG_WARNING), 0);
}

TEST_F(TileNamesTest, IncludedFilesAreReadAndCounted) {
    ASSERT_EQ(writeFile(tempDir() + "/more.h", "#define MORE 100\n#define EVENMORE MORE\n"), 0);
    // FIRST, MORE, EVENMORE and LATER make 4. The last three resolve to 100 in turn, across the
    // file boundary, each replacing the name before it.
    EXPECT_EQ(load("#define FIRST 1\n#include more.h\n#define LATER EVENMORE\n"), 4);
    EXPECT_STREQ(tileNames[100], "LATER");
    EXPECT_TRUE(log.has(LOG_INFO, "Including: more.h"));
}

// NAMES.H including itself under eight spellings (every one of which opens it): each include is refused
// at once, so the file is read once.
TEST_F(TileNamesTest, AFileThatIncludesItselfUnderAnySpellingIsRefused) {
    pathsearchmode = 1; // names are tried as written first, so an absolute path opens the file
    // The link is made before its target exists, which symlink allows; load writes NAMES.H later.
    ASSERT_EQ(symlink((tempDir() + "/NAMES.H").c_str(), (tempDir() + "/link.h").c_str()), 0);
    const std::vector<std::string> spellings = {"NAMES.H",      "./names.h",           "././NAMES.H",
                                                "x/../NAMES.H", "/./Names.h",          "x/y/../../NAMES.H",
                                                "link.h",       tempDir() + "/NAMES.H"};
    std::string text = "#define SELF 3\n";
    for (const std::string& spelling : spellings)
        text += "#include \"" + spelling + "\"\n";
    EXPECT_EQ(load(text), 1);
    EXPECT_STREQ(tileNames[3], "SELF");
    for (size_t i = 0; i < spellings.size(); ++i) {
        ScriptFile* opened = scriptfile_load(spellings[i].c_str());
        EXPECT_NE(opened, nullptr) << spellings[i] << " does not open NAMES.H";
        scriptfile_free(opened);
        EXPECT_TRUE(log.has(LOG_ERROR, "NAMES.H:" + std::to_string(i + 2) + ": Not including " +
                                           spellings[i] + ": it is already being read"))
            << spellings[i];
    }
    EXPECT_EQ(log.count(LOG_ERROR), int(spellings.size()));
    EXPECT_EQ(log.count("Including:"), 0);
}

TEST_F(TileNamesTest, FilesThatIncludeEachOtherAreRefusedAtTheCircle) {
    ASSERT_EQ(writeFile(tempDir() + "/b.h", "#define B 2\n#include ./A.H\n"), 0);
    // a.h is refused from within b.h although it is spelled ./A.H there, so A and B are each
    // counted once.
    EXPECT_EQ(load("#define A 1\n#include b.h\n", "a.h"), 2);
    EXPECT_TRUE(log.has(LOG_ERROR, "b.h:2: Not including ./A.H: it is already being read"));
}

TEST_F(TileNamesTest, DeepIncludesStopAtTheDepthLimit) {
    for (int i = 1; i <= 20; ++i)
        ASSERT_EQ(writeFile(tempDir() + "/n" + std::to_string(i) + ".h",
                            "#define N" + std::to_string(i) + " " + std::to_string(i) + "\n#include n" +
                                std::to_string(i + 1) + ".h\n"),
                  0);
    // The starting file does not count towards the depth: n1.h to n16.h are read, one name each,
    // and n16.h's own include is refused.
    EXPECT_EQ(load("#include n1.h\n"), TILENAME_MAX_DEPTH);
    EXPECT_STREQ(tileNames[16], "N16");
    EXPECT_STREQ(tileNames[17], "");
    EXPECT_TRUE(log.has(LOG_ERROR, "n16.h:2: Not including n17.h: includes nested more than 16 deep"));
}

// Reading a file again once it is finished is no circle, and the nesting here is only five deep,
// so the include limit alone ends this.
TEST_F(TileNamesTest, FilesIncludedSeveralTimesOverStopAtTheIncludeLimit) {
    // Each level reads the next four times over: 1 + 4 + 16 + 64 + 256 readings without a limit.
    for (int i = 1; i < 5; ++i) {
        std::string text;
        for (int k = 0; k < 4; ++k)
            text += "#include f" + std::to_string(i + 1) + ".h\n";
        ASSERT_EQ(writeFile(tempDir() + "/f" + std::to_string(i) + ".h", text), 0);
    }
    // Each reading names tile 5 again and still counts, hence 192 names for one tile.
    ASSERT_EQ(writeFile(tempDir() + "/f5.h", "#define LEAF 5\n"), 0);
    // Reading f2 once takes 1 + 4 * (1 + 4 * 5) = 85 includes and 64 leaves; f1 and three f2 make 256.
    EXPECT_EQ(load("#include f1.h\n", "f0.h"), 3 * 64);
    // The 257th include is f1.h's fourth f2.h.
    EXPECT_TRUE(log.contains("more than 256 files included"));
    EXPECT_EQ(log.count("Including:"), TILENAME_MAX_INCLUDES);
}

} // namespace
