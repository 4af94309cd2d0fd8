// The editor opened as ./run.sh MAP opens it (scripts/open_editor.sh), under an X server: Save as from
// the 2D file menu writes the new map beside MAP, not into the folder the editor runs in, and the saved
// file is a map the loader reads back with the demo's sectors.
#include "tests/display/display_testutil.h"
#include "tests/support/fixture.h"
#include "tests/support/testtools.h"

#include "engine/files/vfs.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"

#include <filesystem>
#include <string>

namespace {

const std::string kSource = OSTRAVEL_SOURCE_DIR;
const std::string kRunBuild = OSTRAVEL_BINARY_DIR;

using EditorRunTest = OstravelTest;

TEST_F(EditorRunTest, SaveAsWritesBesideTheMapGivenOnTheCommandLine) {
    if (!haveDisplay()) GTEST_SKIP() << "needs an X server";
    if (runTool("command -v xdotool xwininfo >/dev/null").status != 0)
        GTEST_SKIP() << "needs xdotool and xwininfo";
    const std::string folder = tempDir();
    const ToolResult run =
        runTool(shellQuote(kSource + "/tests/display/editor_saveas.sh") + " " + shellQuote(kSource) + " " +
                shellQuote(kRunBuild) + " " + shellQuote(folder));
    const std::string log = readTextFile(folder + "/editor.txt");
    ASSERT_EQ(run.status, 0) << run.output << log;
    EXPECT_EQ(run.output, "saved\n") << log;
    // Nothing went into the folder the editor runs in, and the map it was given is untouched.
    EXPECT_FALSE(std::filesystem::exists(folder + "/tree/demo/minenew.map"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/tree/demo/new.map"));
    EXPECT_EQ(readTextFile(folder + "/maps/mine.map"), readTextFile(kRunBuild + "/demo/demo.map"));

    pathsearchmode = 1;
    int32_t start[3] = {};
    int16_t angle = 0, sector = 0;
    ASSERT_EQ(engineReadMap((folder + "/maps/minenew.map").c_str(), MAPREAD_SKIP_EXTRAS | MAPREAD_SKIP_LUSTER,
                            start, &angle, &sector),
              0);
    EXPECT_GE(numsectors, 5);
}

} // namespace
