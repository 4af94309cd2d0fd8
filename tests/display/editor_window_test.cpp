// The editor's window end to end, under an X server: the program opened on the demo data as run.sh opens
// it, Start pressed in the start-up window and the pre-release box closed with xdotool, the window
// "Ostravel - demo.map" captured with ImageMagick's import, compared with the render tool's picture of
// the demo's start position at the window's size and the editor's aspect, with the game's pass over the
// view's sprites as the editor runs it. The frame-rate figure in the top left corner (at most five
// digits of the small font) is left out of the comparison; apart from it only the crosshair may differ:
// every differing pixel lies in one 17 x 17 box. The editor then quits with Esc and Y, status 0, and has
// logged no error on the way.
#include "tests/display/display_testutil.h"
#include "tests/support/fixture.h"
#include "tests/support/testtools.h"

#include <sstream>
#include <string>

namespace {

const std::string kWindowBuild = OSTRAVEL_BINARY_DIR;
const std::string kWindowScript = std::string(OSTRAVEL_SOURCE_DIR) + "/tests/display/editor_window.sh";

using EditorWindowTest = OstravelTest;

TEST_F(EditorWindowTest, TheWindowShowsTheDemoStartAsTheRenderToolDrawsIt) {
    if (!haveDisplay()) GTEST_SKIP() << "needs an X server";
    if (runTool("command -v xdotool import xwininfo >/dev/null").status != 0)
        GTEST_SKIP() << "needs xdotool, ImageMagick's import and xwininfo";
    const std::string folder = tempDir();
    const ToolResult run =
        runTool(shellQuote(kWindowScript) + " " + shellQuote(kWindowBuild) + " " + shellQuote(folder));
    ASSERT_EQ(run.status, 0) << run.output << readTextFile(folder + "/editor.txt");
    std::istringstream fields(run.output);
    std::string window;
    int width = 0, height = 0, status = -1;
    ASSERT_TRUE(fields >> window >> width >> height >> status) << run.output;
    EXPECT_EQ(status, 0);
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);

    // The editor's aspect: range 65536 * 3 * width / (4 * height), y/x aspect 81920.
    const long range = 65536L * 3 * width / (4L * height);
    const std::string start = "1024 2048 -14848 0 100";
    const ToolResult render =
        runTool(shellQuote(kWindowBuild + "/app/ostravel-render") + " " + shellQuote(folder + "/demo.map") +
                " " + shellQuote(folder) + " " + start + " " + std::to_string(width) + " " +
                std::to_string(height) + " " + shellQuote(folder + "/render.png") +
                " --aspect=" + std::to_string(range) + ",81920 --game-sprites 2>&1");
    ASSERT_EQ(render.status, 0) << render.output;

    const ToolResult compared = runPython(folder, R"(
from PIL import Image
a = Image.open("window.png").convert("RGB")
b = Image.open("render.png").convert("RGB")
assert a.size == b.size, (a.size, b.size)
pa, pb = a.load(), b.load()
# The frame-rate figure's corner.
def figure(x, y):
    return x < 24 and y < 8
d = [(x, y) for y in range(a.size[1]) for x in range(a.size[0]) if pa[x, y] != pb[x, y] and not figure(x, y)]
if d:
    xs = [p[0] for p in d]
    ys = [p[1] for p in d]
    print(len(d), min(xs), max(xs), min(ys), max(ys))
    assert max(xs) - min(xs) < 17 and max(ys) - min(ys) < 17
else:
    print(0)
)");
    EXPECT_EQ(compared.status, 0) << compared.output;

    // A fresh start on the demo data logs no error (an error line carries the level "ERR" and the prefix
    // "Error: "): the game's main data file it opens at every start is there.
    std::istringstream lines(readTextFile(folder + "/editor.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        EXPECT_EQ(line.find("ERR]"), std::string::npos) << line;
        EXPECT_EQ(line.find("] Error: "), std::string::npos) << line;
    }
}

} // namespace
