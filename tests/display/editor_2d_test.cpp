// The editor's 2D mode end to end, under an X server: the program opened on the demo data as run.sh
// opens it, keypad Enter into the 2D mode, G, then F12 twice. Both screenshots are written, one after the
// other, and the first shows what the window showed (only the pulsing pointer and the pulsing highlight
// colours may differ). Leaving with keypad Enter and quitting with Esc and Y ends with status 0.
#include "tests/display/display_testutil.h"
#include "tests/support/fixture.h"
#include "tests/support/testtools.h"

#include <sstream>
#include <string>

namespace {

const std::string kBuild = OSTRAVEL_BINARY_DIR;
const std::string kScript = std::string(OSTRAVEL_SOURCE_DIR) + "/tests/display/editor_2d.sh";

using Editor2DTest = OstravelTest;

TEST_F(Editor2DTest, F12WritesTheShownViewAsNumberedScreenshots) {
    if (!haveDisplay()) GTEST_SKIP() << "needs an X server";
    if (runTool("command -v xdotool import xwininfo >/dev/null").status != 0)
        GTEST_SKIP() << "needs xdotool, ImageMagick's import and xwininfo";
    const std::string folder = tempDir();
    const ToolResult run = runTool(shellQuote(kScript) + " " + shellQuote(kBuild) + " " + shellQuote(folder));
    ASSERT_EQ(run.status, 0) << run.output << readTextFile(folder + "/editor.txt");
    std::istringstream fields(run.output);
    std::string window;
    int width = 0, height = 0, status = -1;
    ASSERT_TRUE(fields >> window >> width >> height >> status) << run.output;
    EXPECT_EQ(status, 0) << readTextFile(folder + "/editor.txt");

    const ToolResult compared = runPython(folder, R"(
import os
from PIL import Image
assert os.path.exists("screenshots/capt0000.png"), os.listdir(".")
assert os.path.exists("screenshots/capt0001.png"), os.listdir("screenshots")
a = Image.open("window.png").convert("RGB")
b = Image.open("screenshots/capt0000.png").convert("RGB")
assert a.size == b.size, (a.size, b.size)
pa, pb = a.load(), b.load()
d = sum(1 for y in range(a.size[1]) for x in range(a.size[0]) if pa[x, y] != pb[x, y])
# The pointer's cross and the pulsing highlights are all that may change between the two moments.
print(d)
assert d < a.size[0] * a.size[1] // 100, d
)");
    EXPECT_EQ(compared.status, 0) << compared.output;
}

} // namespace
